// The model's knowledge of the logging and reporting services (see
// model_logging.h).
#include "fake/model_logging.h"
#include "fake/model_keyed.h"
#include "fake/model_seed.h"

#include <algorithm>

namespace fake {

namespace {

// Seeds the logging and reporting services with their rules, trap destinations and UDP listeners,
// then registers the commands that work on them. Rules and listeners are contexts of their own
// below a service, while the trap destinations are the keys of a single context. Seeding tests
// has_context before it calls context, since the latter creates what it is asked for. The handlers
// compare the request's path with kLog or kReport and return an empty string anywhere else.
const std::string kLog = "server/log";
const std::string kReport = "server/report";
const std::string kRule = "/rule:";
// Has to stay below kReport: strings at namespace scope in one source file are initialised in the
// order of their definitions.
const std::string kTraps = kReport + "/trapdestinations";
const std::string kListener = "/listener:";
const std::regex kAddress(R"([^/\s"]+:[0-9]+)");

// The flag at the end of an entry says whether the value is shown in quotes. It belongs to the
// service as much as to the key: logType is unquoted here and quoted in the reporting service.
const Seed kLogDefaults[] = {{"logType", "file", false},
                             {"logLevel", "3", false},
                             {"logHost", "localhost", false},
                             {"path", "/var/log/quorel", true},
                             {"enableSecurityLog", "0", false}};
const Seed kReportDefaults[] = {{"logType", "file", true},         {"logLevel", "0", false},
                                {"logHost", "", true},             {"syncTime", "60", false},
                                {"SNMPEnable", "no", false},       {"SNMPSentTrapsToAllManagers", "no", false},
                                {"SNMPCommunity", "public", true}, {"domainEnable", "yes", false},
                                {"domainObjectEnable", "no", false}, {"reportingInterval", "300", false}};

// The log file is named after the module, so the seeded rule for "smtp" writes to "smtp.log".
// Rules opened through log_rule start with the module "all" and thus "all.log".
void rule_defaults(Settings &s, const std::string &priority, const std::string &module) {
    s.set("priority", priority, false);
    s.set("hostname", "*");
    s.set("module", module);
    s.set("logLevel", "3", false);
    s.set("fileName", module + ".log");
    s.set("fileSize", "1024", false);
    s.set("fileTime", "0", false);
    s.set("fileCount", "5", false);
    s.set("rotatePeriod", "daily");
    s.set("type", "file");
}

void udp_defaults(Settings &s, const std::string &address) {
    s.set("enable", "yes", false);
    s.set("address", address);
}

// Shared by the rule context and the priority commands so that their messages name a rule in the
// same words.
std::string rule_named(const std::string &priority) { return "Rule with priority " + priority; }

// Starts from the object priority_keyed builds and replaces its naming and its defaults; g[1] is
// the priority from the command.
KeyedObject log_rule() {
    KeyedObject o = priority_keyed("RULE", "rule", "log");
    o.named = rule_named;
    o.defaults = [](Settings &s, const std::vector<std::string> &g) { rule_defaults(s, g[1], "all"); };
    return o;
}

// A UDP listener of either service: two settings only.
KeyedObject udp_listener(const std::string &service) {
    KeyedObject o;
    o.pattern = R"(\s+listener\s+address\s+(\S+))";
    o.prompt = "listener";
    o.key = "listener:$1";
    // Its pattern equals that of the TCP listeners, so the parent is what ties this context to one
    // service.
    o.parent = service;
    o.title = "general parameters for the listener: $1:";
    o.named = [](const std::string &address) { return "Listener '" + address + "'"; };
    o.refuse = [](Model &, const std::string &, const std::vector<std::string> &g, bool add) {
        // Only an address being added is checked for the host and port form.
        if (add && !std::regex_match(g[1], kAddress))
            return "Invalid listener address '" + g[1] + "'";
        return std::string();
    };
    o.defaults = [](Settings &s, const std::vector<std::string> &g) { udp_defaults(s, g[1]); };
    o.marker = kListener;
    o.follows = "address";
    return o;
}

} // namespace

// Services come first, then what lies below them, then contexts and commands. Every seed is
// skipped when its own path is already stored, so a test can prepare one rule and still get the
// other two.
void install_logging(Model &m) {
    m.add_service(kLog, settings_of(kLogDefaults));
    m.add_service(kReport, settings_of(kReportDefaults));
    const std::pair<const char *, const char *> seeded[] = {{"10", "smtp"}, {"20", "imap"}, {"1000", "all"}};
    for (const auto &rule : seeded) {
        if (!m.has_context(kLog + kRule + rule.first))
            rule_defaults(m.context(kLog + kRule + rule.first), rule.first, rule.second);
    }
    // A destination is stored as a key with an empty value; the key alone carries the address.
    if (!m.has_context(kTraps))
        m.context(kTraps).set("192.0.2.162", "");
    if (!m.has_context(kLog + kListener + "0.0.0.0:514"))
        udp_defaults(m.context(kLog + kListener + "0.0.0.0:514"), "0.0.0.0:514");
    if (!m.has_context(kReport + kListener + "0.0.0.0:161"))
        udp_defaults(m.context(kReport + kListener + "0.0.0.0:161"), "0.0.0.0:161");

    m.add_context(plain_context(R"(CONFIG\s+LOG)", "log", "server"));
    m.add_context(plain_context(R"(CONFIG\s+REPORT)", "report", "server"));
    add_keyed(m, log_rule());
    // Registers two contexts that differ only in their parent, one for each service.
    for (const char *service : {"log", "report"})
        add_keyed(m, udp_listener(service));

    m.on(R"(LIST\s+RULES)", [](Request &r) {
        if (r.path != kLog)
            return std::string();
        std::string rows;
        // by_priority yields the bare priorities, not paths, so the path is put together again for
        // the lookup.
        for (const std::string &p : by_priority(r.model, kLog, kRule)) {
            const Settings &s = r.model.context(kLog + kRule + p);
            rows += p + " | " + s.get("hostname") + " | " + s.get("module") + "\r\n";
        }
        return "The list of Rules for this service:\r\npriority | hostname | module\r\n"
               "------------------------------\r\n" +
               rows + r.ok();
    });
    m.on(R"(SHOW\s+RULE\s+priority\s+(-?[0-9]+))", [](Request &r) {
        if (r.path != kLog)
            return std::string();
        // The priority is looked up as text, not as a number: "010" does not find the rule stored
        // as "10".
        std::string path = kLog + kRule + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Rule with priority " + r.match[1].str() + " does not exist");
        return "general parameters for the rule: " + r.match[1].str() + ":\r\n" +
               show_lines(r.model.context(path)) + r.ok();
    });
    // A rule's priority is its key: a new one must be free.
    priority_commands(m, kLog, kRule, R"(REMOVE\s+RULE\s+priority\s+(\S+))", rule_named);

    m.on(R"(LIST\s+SNMPTrapDestinations)", [](Request &r) {
        if (r.path != kReport)
            return std::string();
        std::string out = "The list of SNMP trap destinations:\r\n";
        for (const auto &i : r.model.context(kTraps).items)
            out += i.key + "\r\n";
        return out + r.ok();
    });
    m.on(R"((ADD|REMOVE)\s+SNMPTrapDestination\s+(\S+))", [](Request &r) {
        if (r.path != kReport)
            return std::string();
        Settings &traps = r.model.context(kTraps);
        const std::string address = r.match[2];
        // The pattern lets only ADD and REMOVE through, so the length of three identifies ADD in
        // any letter case.
        bool add = r.match[1].str().size() == 3;
        auto at = std::find_if(traps.items.begin(), traps.items.end(),
                               [&](const Settings::Item &i) { return i.key == address; });
        // Refuses ADD of a known address and REMOVE of an unknown one. The erase below depends on
        // this, because erasing the end iterator is undefined.
        if (add == (at != traps.items.end()))
            return r.err("SNMP trap destination '" + address + (add ? "' already exists" : "' does not exist"));
        if (add)
            traps.items.push_back({address, "", true});
        else
            traps.items.erase(at);
        return r.ok();
    });
}

} // namespace fake
