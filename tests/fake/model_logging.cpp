// The model's knowledge of the logging and reporting services (see
// model_logging.h).
#include "fake/model_logging.h"
#include "fake/model_seed.h"

#include <algorithm>
#include <cstdlib>

namespace fake {

namespace {

const std::string kLog = "server/log";
const std::string kReport = "server/report";
const std::string kRule = "/rule:";
const std::string kTraps = kReport + "/trapdestinations";
const std::string kListener = "/listener:";
const std::regex kAddress(R"([^/\s"]+:[0-9]+)");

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

// The rules of the service, by number.
std::vector<std::string> priorities(Model &m) {
    std::vector<std::string> out;
    const std::string prefix = kLog + kRule;
    for (const std::string &p : m.paths(prefix)) {
        if (p.find('/', prefix.size()) == std::string::npos)
            out.push_back(p.substr(prefix.size()));
    }
    std::sort(out.begin(), out.end(),
              [](const std::string &a, const std::string &b) { return std::atoi(a.c_str()) < std::atoi(b.c_str()); });
    return out;
}

ContextRule rule_rule(bool add) {
    ContextRule r;
    r.pattern = std::string(add ? "ADD" : "UPDATE") + R"(\s+RULE\s+priority\s+(-?[0-9]+))";
    r.prompt = "rule";
    r.key = "rule:$1";
    r.parent = "log";
    r.title = "general parameters for the rule: $1:";
    r.check_at = [add](Model &m, const std::string &path, const std::vector<std::string> &g) {
        bool exists = m.has_context(path);
        if (exists && add)
            return "Rule with priority " + g[1] + " already exists";
        if (!exists && !add)
            return "Rule with priority " + g[1] + " does not exist";
        return std::string();
    };
    if (add)
        r.on_enter = [](Model &, const std::string &, const std::vector<std::string> &g, Settings &s) {
            rule_defaults(s, g[1], "all");
        };
    r.on_commit_at = [](Model &m, const std::string &path, const std::vector<std::string> &) {
        m.follow_key(path, kRule, "priority");
    };
    return r;
}

// A UDP listener of either service: two settings only.
ContextRule udp_rule(const std::string &service, bool add) {
    ContextRule r;
    r.pattern = std::string(add ? "ADD" : "UPDATE") + R"(\s+listener\s+address\s+(\S+))";
    r.prompt = "listener";
    r.key = "listener:$1";
    r.parent = service;
    r.title = "general parameters for the listener: $1:";
    r.check_at = [add](Model &m, const std::string &path, const std::vector<std::string> &g) {
        if (add && !std::regex_match(g[1], kAddress))
            return "Invalid listener address '" + g[1] + "'";
        bool exists = m.has_context(path);
        if (exists && add)
            return "Listener '" + g[1] + "' already exists";
        if (!exists && !add)
            return "Listener '" + g[1] + "' does not exist";
        return std::string();
    };
    if (add)
        r.on_enter = [](Model &, const std::string &, const std::vector<std::string> &g, Settings &s) {
            udp_defaults(s, g[1]);
        };
    r.on_commit_at = [](Model &m, const std::string &path, const std::vector<std::string> &) {
        m.follow_key(path, kListener, "address");
    };
    return r;
}

} // namespace

void install_logging(Model &m) {
    m.add_service(kLog, settings_of(kLogDefaults));
    m.add_service(kReport, settings_of(kReportDefaults));
    const std::pair<const char *, const char *> seeded[] = {{"10", "smtp"}, {"20", "imap"}, {"1000", "all"}};
    for (const auto &rule : seeded) {
        if (!m.has_context(kLog + kRule + rule.first))
            rule_defaults(m.context(kLog + kRule + rule.first), rule.first, rule.second);
    }
    if (!m.has_context(kTraps))
        m.context(kTraps).set("192.0.2.162", "");
    if (!m.has_context(kLog + kListener + "0.0.0.0:514"))
        udp_defaults(m.context(kLog + kListener + "0.0.0.0:514"), "0.0.0.0:514");
    if (!m.has_context(kReport + kListener + "0.0.0.0:161"))
        udp_defaults(m.context(kReport + kListener + "0.0.0.0:161"), "0.0.0.0:161");

    ContextRule log;
    log.pattern = R"(CONFIG\s+LOG)";
    log.prompt = "log";
    log.parent = "server";
    m.add_context(log);
    ContextRule report;
    report.pattern = R"(CONFIG\s+REPORT)";
    report.prompt = "report";
    report.parent = "server";
    m.add_context(report);
    m.add_context(rule_rule(true));
    m.add_context(rule_rule(false));
    for (const char *service : {"log", "report"}) {
        m.add_context(udp_rule(service, true));
        m.add_context(udp_rule(service, false));
    }

    m.on(R"(LIST\s+RULES)", [](Request &r) {
        if (r.path != kLog)
            return std::string();
        std::string rows;
        for (const std::string &p : priorities(r.model)) {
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
        std::string path = kLog + kRule + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Rule with priority " + r.match[1].str() + " does not exist");
        return "general parameters for the rule: " + r.match[1].str() + ":\r\n" +
               show_lines(r.model.context(path)) + r.ok();
    });
    m.on(R"(REMOVE\s+RULE\s+priority\s+(\S+))", [](Request &r) {
        if (r.path != kLog)
            return std::string();
        std::string path = kLog + kRule + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Rule with priority " + r.match[1].str() + " does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    // A rule's priority is its key: a new one must be free.
    m.on(R"(SET\s+priority\s+(-?[0-9]+))", [](Request &r) {
        size_t at = r.path.rfind(kRule);
        if (at == std::string::npos || r.path.compare(0, at, kLog) != 0)
            return std::string();
        std::string target = kLog + kRule + r.match[1].str();
        if (target != r.path && r.model.has_context(target))
            return r.err("Rule with priority " + r.match[1].str() + " already exists");
        return std::string();
    });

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
        bool add = r.match[1].str().size() == 3;
        auto at = std::find_if(traps.items.begin(), traps.items.end(),
                               [&](const Settings::Item &i) { return i.key == address; });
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
