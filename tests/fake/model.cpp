// The stateful imitation of the CLI (see model.h).
#include "fake/model.h"
#include "fake/fake_server.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace fake {

// ---------------------------------------------------------------- settings

Settings::Item *Settings::find(const std::string &key)
{
    // Keys compare without regard to case and the first match wins. The pointer leads into items
    // itself, so a write through it changes the stored setting.
    for (Item &i : items)
        if (strcasecmp(i.key.c_str(), key.c_str()) == 0)
            return &i;
    return nullptr;
}

const Settings::Item *Settings::find(const std::string &key) const
{
    return const_cast<Settings *>(this)->find(key);
}

void Settings::set(const std::string &key, const std::string &value, bool quoted)
{
    // An existing setting keeps its place and the spelling of its key; only the value, the quoting
    // and the inherited mark change. The mark is cleared here, so code that copies settings from
    // one place to another has to put it back after set().
    if (Item *i = find(key)) {
        i->value = value;
        i->quoted = quoted;
        i->inherited = false;
    } else {
        items.push_back({key, value, quoted});
    }
}

std::string Settings::get(const std::string &key) const
{
    const Item *i = find(key);
    // A missing key and a key with an empty value look the same here; use find() to tell them
    // apart.
    return i ? i->value : std::string();
}

// ---------------------------------------------------------------- conversation

class Model::Conversation {
public:
    // USER moves Login to Password, and the right password moves that to Ready; a wrong one falls
    // back to Login. EsetBody is entered from Ready with a context open and returns to Ready at
    // the closing dot.
    enum Phase { Login, Password, Ready, EsetBody } phase = Login;
    std::string user;    // the name given with USER
    std::string partial; // received bytes not yet ended by LF

    // One open context. Its changes wait here until COMMIT or DONE merges them into the store or
    // the parent frame; BACK throws the frame away and the changes with it.
    struct Frame {
        // name is shown in the prompt and is what a rule's parent is compared with; path is the
        // key into the model's store, made of the parent's path, a slash and the rule's own key.
        std::string name, path, title;
        std::string command; // the enter command
        bool parent_commit = false;
        // What the enter command captured, with the whole line at index 0. It is kept so that the
        // commit callbacks get the same groups as the checks did.
        std::vector<std::string> groups;
        // Points into a Compiled held by shared pointer in rules_. Adding rules later moves the
        // pointers in that vector but not the rule itself, so this stays valid while the context
        // is open.
        const ContextRule *rule = nullptr;
        std::map<std::string, Settings> changes; // path -> changed settings, not yet committed
        // Entered by ADD or CREATE for an object the store did not hold:
        // it exists once committed, and BACK drops it with everything done
        // to it meanwhile, list commands included.
        bool creates = false;
    };
    std::vector<Frame> stack; // empty at the top level

    // The setting that receives the multi-line body, noted when ESET or an upload command starts
    // it and used when the dot line ends it.
    std::string eset_key;
    bool upload = false; // the body is an upload's: stored at once
    std::vector<std::string> eset_lines;

    std::string prompt() const
    {
        if (phase == Login || phase == Password)
            return "<login> ";
        // With CONFIG SERVER open this gives "<server#> ". The same form holds in the EsetBody
        // phase, so the reply after a body carries the prompt of its context.
        return stack.empty() ? "<#> " : "<" + stack.back().name + "#> ";
    }
    std::string path() const { return stack.empty() ? std::string() : stack.back().path; }
};

// A rule next to its compiled pattern. Instances are const and shared, which lets many models use
// one set of built-in rules.
struct Model::Compiled {
    ContextRule rule;
    std::regex re;
};

namespace {

const auto icase = std::regex::icase | std::regex::ECMAScript;

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool begins_icase(const std::string &text, const std::string &prefix)
{
    // The length test comes first so that a shorter text is never taken for a match. An empty
    // prefix matches any text.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// A prompt name holds letters, '-', '_' and the digit 3 only.
std::string prompt_name(const std::string &s)
{
    // For example "queue-SERVER" becomes "queue-server" and "pop3Proxy" becomes "pop3proxy". Rules
    // name their parent in this reduced form.
    std::string out;
    for (char c : lower(s))
        if ((c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '3')
            out += c;
    return out;
}

// The context names the server uses in its SHOW titles.
std::string title_for(const std::string &name)
{
    static const char *const known[] = {
        "webmaildata", "account", "limits", "quotas", "forwarder", "list", "SPE", "migrationdata", "folderRcpt",
        "publicFolder", "server", "pop3", "allowrule", "imap", "cli", "rpop", "smtpOutgoing", "log",
        "smtpIncoming", "mappingData", "processing", "webmail", "webadmin", "ftpBackup", "report", "dnr", "userdb",
        "pop3Proxy", "imapProxy", "connectionData", "accountClass", "accountDefaultLimits", "accountDefaultQuotas",
        "access-control", "adminLimits", "group", "filters", "sslcontrol", "webmailProxy", "sendRecvRestrictions",
        "contactInfo", "accountDefaultSendRecvRestrictions", "accountDefaultWebmailAdvertising",
        "webmailAdvertising", "mobility"};
    // Drops case, '-' and '_' so that a prompt name finds its title spelling: "smtp-incoming" and
    // "smtpIncoming" both flatten to "smtpincoming", and the prompt name "accesscontrol" finds
    // "access-control".
    auto flat = [](const std::string &s) {
        std::string o;
        for (char c : lower(s))
            if (c != '-' && c != '_')
                o += c;
        return o;
    };
    std::string want = flat(name);
    // The context is entered under a plural name but its title uses the singular, so the two are
    // joined before the search.
    if (want == "publicfolders")
        want = "publicfolder";
    for (const char *k : known)
        if (flat(k) == want)
            return std::string("general parameters for the ") + k + " context:";
    return "general parameters for the " + name + " context:";
}

std::string format(const std::string &fmt, const std::vector<std::string> &g)
{
    // Replaces "$n" with capture n: "registration:$1.$2" with captures "shop" and "a.com" gives
    // "registration:shop.a.com". Just one digit is read, so "$12" is capture 1 followed by "2". A
    // number past the last capture yields nothing, and a '$' without a digit is copied as it is.
    std::string out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '$' && i + 1 < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i + 1]))) {
            size_t n = size_t(fmt[++i] - '0');
            if (n < g.size())
                out += g[n];
        } else {
            out += fmt[i];
        }
    }
    return out;
}

ContextRule rule(const std::string &pattern, const std::string &prompt, const std::string &key = "",
                 const std::string &parent = "+", bool parent_commit = false)
{
    // The parent says where the command is accepted: "" at the top level, "+" inside any open
    // context, "*" anywhere, or else the name of the innermost context. An empty key makes
    // command() use the prompt name as the path part.
    ContextRule r;
    r.pattern = pattern;
    r.prompt = prompt;
    r.key = key;
    r.parent = parent;
    r.parent_commit = parent_commit;
    return r;
}

std::string known_domain(Model &m, const std::vector<std::string> &g)
{
    // A check answers with the error text, or with an empty string to let the command through.
    return m.has_domain(g[1]) ? "" : "Domain '" + g[1] + "' does not exist";
}

// The enter commands of the CLI, tried in order.
std::vector<ContextRule> builtin_rules()
{
    // Pattern pieces shared by the rules below. word takes an unquoted token of at least one
    // character; q takes a single-quoted value, which may be empty.
    const std::string name = R"(\s+NAME\s+)", word = R"((\S+))", q = R"('([^']*)')";
    std::vector<ContextRule> r;
    r.push_back(rule(R"(CONFIG\s+SERVER)", "server", "", ""));
    // Contexts whose changes take effect with their parent's commit.
    r.push_back(rule(R"(CONFIG\s+(mappingData))", "mappingdata", "", "smtp-incoming"));
    // Inside smtp-incoming the rule above takes mappingData first, and its commit goes straight to
    // the store. In other contexts mappingData ends up here and its changes wait for the parent.
    r.push_back(rule(R"(CONFIG\s+(SPE|MIGRATIONDATA|LIMITS|accountDefaultLimits|QUOTAS|accountDefaultQuotas|)"
                     R"(CONTACTINFO|WEBMAILDATA|FILTERS|accountDefaultFilters|CONNECTIONDATA|MAPPINGDATA|)"
                     R"(AccessControl|SSLCONTROL|WEBMAILADVERTISING|accountDefaultWebmailAdvertising))",
                     "$1", "", "+", true));
    // Catches any other CONFIG word, so it has to stay behind the specific rules. Placed earlier
    // it would take LIMITS or QUOTAS too, and their changes would be committed without waiting for
    // the parent.
    r.push_back(rule(R"(CONFIG\s+(\S+))", "$1"));

    // The domain's path heads the paths of what is entered inside it: account joe of a.com lives
    // at "domain:a.com/account:joe".
    ContextRule d = rule(R"(UPDATE\s+DOMAIN)" + name + q, "domain", "domain:$1", "");
    d.title = "general parameters for the domain: $1:";
    d.check = known_domain;
    r.push_back(d);
    ContextRule e = rule(R"(EDIT\s+DOMAIN)" + name + q, "edit-domain", "registration:$1", "");
    e.title = "The registry information:";
    e.check = known_domain;
    r.push_back(e);
    ContextRule el = rule(R"(EDIT\s+DOMAIN\s+DOMAINLOCATION\s+)" + q, "edit-domain", "location:$1", "");
    el.title = e.title;
    el.check = [](Model &m, const std::vector<std::string> &g) {
        return m.domain_at(g[1]).empty() ? "No domain at '" + g[1] + "'" : std::string();
    };
    r.push_back(el);
    ContextRule c = rule(R"(CREATE\s+DOMAIN)" + name + q + R"(\s+DOMAINLOCATION\s+)" + q +
                             R"(\s+POSTMASTERPASSWD\s+)" + q,
                         "create-domain", "registration:$1", "");
    c.title = e.title;
    // The name must be free on entry, and the domain is added only by the commit callback, so BACK
    // leaves the list of domains as it was.
    c.check = [](Model &m, const std::vector<std::string> &g) {
        return m.has_domain(g[1]) ? "Domain '" + g[1] + "' already exists" : std::string();
    };
    c.on_commit = [](Model &m, const std::vector<std::string> &g) { m.add_domain(g[1], g[2]); };
    r.push_back(c);
    ContextRule s = rule(R"(CREATE\s+SUBDOMAIN\s+PREFIX\s+)" + q + R"(\s+PARENTDOMAIN\s+)" + q +
                             R"(\s+POSTMASTERPASSWD\s+)" + q,
                         "create-subdomain", "registration:$1.$2", "");
    s.title = e.title;
    // Group 1 is the prefix and group 2 the parent: "shop" under "a.com" is checked and later
    // added as "shop.a.com". The parent has to exist already.
    s.check = [](Model &m, const std::vector<std::string> &g) {
        if (!m.has_domain(g[2]))
            return "Domain '" + g[2] + "' does not exist";
        return m.has_domain(g[1] + "." + g[2]) ? "Domain '" + g[1] + "." + g[2] + "' already exists" : std::string();
    };
    s.on_commit = [](Model &m, const std::vector<std::string> &g) { m.add_domain(g[1] + "." + g[2]); };
    r.push_back(s);

    // Objects inside a context, entered by their ADD and UPDATE commands.
    const std::string verb = R"((?:ADD|UPDATE)\s+)";
    // A committed "SET name" renames an account or a forwarder.
    r.push_back(rule(verb + "ACCOUNT" + name + word + R"((?:\s+passwd\s+\S+)?)", "account", "account:$1"));
    // Names the setting whose committed value replaces the last part of the path; command() hands
    // it to follow_key() after the merge.
    r.back().renamed_by = "name";
    r.push_back(rule(verb + "FORWARDER" + name + word, "forwarder", "forwarder:$1"));
    r.back().renamed_by = "name";
    r.push_back(rule(verb + "GROUP" + name + word, "group", "group:$1"));
    // The whole line has to match, so the extra words an ADD may carry are spelled out as an
    // optional tail. The tail does not capture, which keeps the list name as group 1.
    r.push_back(rule(verb + "LIST" + name + word + R"((?:\s+passwd\s+\S+\s+adminEmail\s+\S+)?)", "list", "list:$1"));
    r.push_back(rule(verb + "FOLDERRCPT" + name + word, "folderrcpt", "folderrcpt:$1"));
    r.push_back(rule(verb + "Usermap" + name + word, "usermap", "usermap:$1", "+", true));
    r.push_back(rule(verb + R"(listener\s+address\s+)" + word, "listener", "listener:$1"));
    r.push_back(rule(verb + R"(ldapConnector)" + name + word + R"((?:\s+ldapURI\s+\S+)?)", "ldapconnector",
                     "ldapconnector:$1", "+", true));
    r.push_back(rule(verb + R"(nameserver\s+priority\s+)" + word, "nameserver", "nameserver:$1"));
    r.push_back(rule(verb + "accountclass" + name + word, "accountclass", "accountclass:$1"));
    r.push_back(rule(verb + R"(RULE\s+priority\s+)" + word, "rule", "rule:$1"));
    r.push_back(rule(verb + R"(AllowRule\s+ipSet\s+)" + word, "allowrule", "allowrule:$1"));
    r.push_back(rule(verb + "admin-user" + name + word + R"((?:\s+PASSWORD\s+\S+)?)", "admin-user", "admin-user:$1"));
    r.push_back(rule(verb + "admin-group" + name + word, "admin-group", "admin-group:$1"));
    // The quotes around the name are optional and stay out of the capture. The pattern holds the
    // sequence )" itself, which would end a plain raw string, hence the x delimiter.
    r.push_back(rule(verb + "ScriptFilter" + name + R"x("?([^"\s]+)"?(?:\s+FILE\s+\S+)?)x", "scriptfilter",
                     "scriptfilter:$1"));
    r.push_back(rule(verb + "SocketFilter" + name + R"x("?([^"\s]+)"?(?:\s+ADDRESS\s+\S+\s+PROTOCOLFILE\s+\S+)?)x",
                     "socketfilter", "socketfilter:$1"));
    r.push_back(rule(verb + "INTEGRATEDFILTER" + name + word + R"((?:\s+TYPE\s+\S+\s+COMMAND\s+\S+)?)",
                     "integratedfilter", "integratedfilter:$1"));
    r.push_back(rule(verb + R"(ActiveFilter\s+PRIORITY\s+)" + word + R"((?:\s+FILTERNAME\s+\S+\s+FILTERTYPE\s+\S+)?)",
                     "activefilter", "activefilter:$1"));

    r.push_back(rule(R"(ENTER\s+(QUEUE|REPORTING|MIGRATION|AACL|QUARANTINE))", "$1", "", ""));
    // ENTER QUEUE is valid at two levels and the parent decides: at the top it opens "queue", and
    // inside that it opens "queue-queue" at the path "queue/queue-queue".
    r.push_back(rule(R"(ENTER\s+(SERVER|QUEUE|COMMANDS))", "queue-$1", "", "queue"));
    return r;
}

// The fixed commands, compiled once.
struct Fixed {
    // These are used with regex_match, which has to cover the whole line, so an alternation such
    // as BACK|COMMIT|DONE needs no anchors and trailing words make a command unknown.
    std::regex kGetVersion{R"(GET\s+VERSION)", icase};
    std::regex kUser{R"(USER\s+(\S+))", icase};
    std::regex kLeave{R"(BACK|COMMIT|DONE)", icase};
    std::regex kShow{R"(SHOW)", icase};
    std::regex kShowAttr{R"(SHOW\s+ATTR\s+(\S+))", icase};
    std::regex kResetKey{R"(RESET\s+(\S+))", icase};
    std::regex kReset{R"(RESET)", icase};
    std::regex kService{R"((START|STOP)\s+SERVICE)", icase};
    // The value is optional: a bare "SET key" matches with an empty second group and so stores an
    // empty value.
    std::regex kSet{R"(SET\s+(\S+)(?:\s+(.*))?)", icase};
    std::regex kEset{R"(ESET\s+(\S+))", icase};
    std::regex kDisable{R"(DISABLE\s+DOMAIN\s+NAME\s+'([^']*)')", icase};
    std::regex kEnableName{R"x(ENABLE\s+DOMAIN\s+NAME\s+"([^"]*)")x", icase};
    std::regex kEnableLocation{R"x(ENABLE\s+DOMAIN\s+DOMAINLOCATION\s+"([^"]*)")x", icase};
    std::regex kDelete{R"(DELETE\s+DOMAIN\s+(NAME|DOMAINLOCATION)\s+'([^']*)'(\s+DONTKEEPCOPY)?)", icase};
    std::regex kChangePassword{R"(CHANGE\s+password\s+oldPassword\s+'([^']*)'\s+newPassword\s+'([^']*)')", icase};
    std::regex kPurge{R"(PURGE\s+(account|public)\s+folders\s+\S.*)", icase};
    std::regex kSaveConfig{R"(SAVE\s+CONFIG)", icase};
};
const Fixed &fixed()
{
    // Built on first use; the language makes this initialization happen once even when several
    // connection threads arrive together.
    static const Fixed f;
    return f;
}

std::string notice(const std::string &command)
{
    // Expects the upper-case word that command() has already normalized; anything but COMMIT and
    // DONE gets the text for BACK.
    if (command == "COMMIT")
        return "committing changes and switching back to previous context.\r\n";
    if (command == "DONE")
        return "saving changes and switching back to previous context.\r\n";
    return "switching back to previous context.\r\n";
}

// One setting as SHOW prints it.  With inheritance marks an inherited value
// carries "[inherited]"; with bare inherited values it stands unquoted.
std::string show_line(const Settings::Item &i, bool marks = false, bool bare = false)
{
    // In this form the quotes themselves tell the two kinds apart, so an own value is quoted
    // whatever its quoted flag says, and marks has no effect.
    if (bare)
        return i.inherited ? i.key + " = " + i.value + "\r\n" : i.key + " = \"" + i.value + "\"\r\n";
    std::string mark = i.inherited && marks ? " [inherited]" : "";
    if (i.quoted)
        return i.key + " = \"" + i.value + "\"" + mark + "\r\n";
    // An empty unquoted value prints as "key =" with no blank after the sign.
    return i.value.empty() ? i.key + " =" + mark + "\r\n" : i.key + " = " + i.value + mark + "\r\n";
}

} // namespace

std::string show_lines(const Settings &s)
{
    std::string out;
    for (const auto &i : s.items)
        out += show_line(i);
    return out;
}

// ---------------------------------------------------------------- request

std::string Request::ok(const std::string &text) const { return "+OK: " + text + "\r\n" + prompt; }

std::string Request::err(const std::string &text) const { return fake::err(text, prompt); }

// Goes straight to the store and creates the entry if there is none. A change made through it
// counts at once and does not wait for COMMIT; use staged() for one that should.
Settings &Request::settings() { return model.store_[path]; }

Settings &Request::staged(const std::string &at)
{
    // connection is an opaque pointer to the Conversation that command() put into the request, so
    // the cast gets back the original type.
    auto *conv = static_cast<Model::Conversation *>(const_cast<void *>(connection));
    if (!conv || conv->stack.empty())
        return model.store_[at]; // at the top level a change is at once
    // The change belongs to the innermost frame even when at names another path: it is merged when
    // that frame commits and is lost on BACK.
    return conv->stack.back().changes[at];
}

Settings Request::view(const std::string &at) const
{
    auto stored = model.store_.find(at);
    // Works on a copy and looks up with find(), so asking for a path that is not stored does not
    // create it.
    Settings v = stored == model.store_.end() ? Settings() : stored->second;
    const auto *conv = static_cast<const Model::Conversation *>(connection);
    // Frames run from the outermost to the innermost, so when several have changed the same key
    // the innermost value wins.
    if (conv)
        for (const auto &f : conv->stack) {
            auto p = f.changes.find(at);
            if (p != f.changes.end())
                for (const auto &i : p->second.items) {
                    v.set(i.key, i.value, i.quoted);
                    // set() has just cleared the mark, so it is copied over afterwards. The find()
                    // cannot fail, as the key was set on the line before.
                    v.find(i.key)->inherited = i.inherited;
                }
        }
    return v;
}

// ---------------------------------------------------------------- model

Model::Model()
{
    // Compiled once per process: regular expressions are slow to build.
    static const std::vector<std::shared_ptr<const Compiled>> builtin = [] {
        std::vector<std::shared_ptr<const Compiled>> v;
        for (const ContextRule &r : builtin_rules())
            v.push_back(std::make_shared<const Compiled>(Compiled{r, std::regex(r.pattern, icase)}));
        return v;
    }();
    // Copies the vector of pointers, not the compiled patterns. A rule that add_context() puts in
    // goes into this model's own list and leaves other models alone.
    rules_ = builtin;
}

Model::~Model() = default;

void Model::add_domain(const std::string &name, const std::string &location)
{
    // The mutex is recursive because feed() holds it while handlers and rule callbacks run, and
    // these call back into the model on the same thread. A plain mutex would deadlock there.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Adding a name that is already there replaces its location and enables it again.
    domains_[name] = Domain{location, true};
}

bool Model::has_domain(const std::string &name) const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return domains_.count(name) != 0;
}

bool Model::domain_enabled(const std::string &name) const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    auto it = domains_.find(name);
    // An unknown domain counts as not enabled.
    return it != domains_.end() && it->second.enabled;
}

std::string Model::domain_at(const std::string &location) const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Domains added without a location hold an empty one, so an empty argument must not match or
    // it would find one of those.
    for (const auto &d : domains_)
        if (!location.empty() && d.second.location == location)
            return d.first;
    return "";
}

std::vector<std::string> Model::domain_names() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    std::vector<std::string> out;
    for (const auto &d : domains_)
        out.push_back(d.first);
    return out;
}

void Model::refuse(const std::string &prefix, const std::string &text, int times)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Zero times adds nothing. A positive count is used up by command(); a negative one is never
    // decremented and so refuses for good.
    if (times != 0)
        refusals_.push_back({prefix, text, times});
}

Settings &Model::context(const std::string &path)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return store_[path];
}

bool Model::has_context(const std::string &path) const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return store_.count(path) != 0;
}

std::vector<std::string> Model::paths(const std::string &prefix) const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    std::vector<std::string> out;
    // Paths are sorted, so those with the prefix stand together, starting at lower_bound. The
    // prefix is plain text: "account:a" also yields "account:ab", which callers have to filter out
    // if they mean one object.
    for (auto it = store_.lower_bound(prefix); it != store_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        out.push_back(it->first);
    return out;
}

void Model::erase_context(const std::string &path)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    for (auto it = store_.begin(); it != store_.end();) {
        // Removes the context and what lies below it. Comparing with the slash included keeps
        // "account:ab" when "account:a" is erased.
        if (it->first == path || it->first.compare(0, path.size() + 1, path + "/") == 0)
            it = store_.erase(it);
        else
            ++it;
    }
}

bool Model::holds_below(const std::string &path) const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    auto it = store_.lower_bound(path);
    return it != store_.end() && (it->first == path || it->first.compare(0, path.size() + 1, path + "/") == 0);
}

void Model::add_context(const ContextRule &r)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Put in front, so an added rule is tried before the built-in ones and before rules added
    // earlier, and can replace them for the same command.
    rules_.insert(rules_.begin(), std::make_shared<const Compiled>(Compiled{r, std::regex(r.pattern, icase)}));
}

void Model::on(const std::string &pattern, Handler handler)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Appended, so the handler registered first is asked first; one that must answer before
    // another has to be registered before it.
    handlers_.emplace_back(std::regex(pattern, icase), std::move(handler));
}

std::string Model::received() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return received_;
}

std::vector<std::string> Model::log() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return log_;
}

int Model::saves() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return saves_;
}

void Model::clear_log()
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    log_.clear();
    received_.clear();
}

void Model::add_service(const std::string &path, const Settings &defaults)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // The defaults are kept apart from the store because a later RESET copies them back.
    services_[path] = defaults;
    Settings &s = store_[path];
    // Settings that are already present, for instance made by a test beforehand, are not
    // overwritten by the defaults.
    if (s.items.empty())
        s = defaults;
}

void Model::add_inheritance(const std::string &path, const Settings &inherited, bool bare_inherited)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    inheritance_[path] = Inheritance{inherited, bare_inherited};
}

void Model::add_upload(const std::string &pattern, const std::string &key)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    uploads_.emplace_back(std::regex(pattern, icase), key);
}

void Model::move_context(const std::string &from, const std::string &to)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // paths() returns a list of its own, so the store can gain entries while the loop runs.
    for (const std::string &p : paths(from)) {
        // Skips neighbours that merely share the text of the prefix, such as "account:joel" when
        // "account:joe" moves.
        if (p != from && p.compare(0, from.size() + 1, from + "/") != 0)
            continue;
        Settings copy = store_[p];
        // Keeps the rest of the path: moving "account:joe" to "account:ann" takes
        // "account:joe/limits" to "account:ann/limits". Settings already stored at a target path
        // are replaced.
        store_[to + p.substr(from.size())] = copy;
    }
    erase_context(from);
}

void Model::follow_key(const std::string &path, const std::string &marker, const std::string &setting)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // The last marker is the one that counts, as the object stands at the end of the path. In
    // "domain:a.com/account:joe" the marker "account:" is found at 13, and a name of "ann" gives
    // "domain:a.com/account:ann".
    size_t at = path.rfind(marker);
    if (at == std::string::npos || !has_context(path))
        return;
    std::string now = store_[path].get(setting);
    // The test for an unchanged name is essential: moving a context onto itself would copy it in
    // place and then erase it.
    if (now.empty() || now == path.substr(at + marker.size()))
        return;
    move_context(path, path.substr(0, at) + marker + now);
}

std::vector<std::string> Model::stack() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    std::vector<std::string> out;
    // Reports the connection opened last, and nothing once that conversation has been released.
    if (auto conv = latest_.lock())
        for (const auto &f : conv->stack)
            out.push_back(f.command);
    return out;
}

std::shared_ptr<Model::Conversation> Model::open(std::string &out)
{
    out = banner();
    auto conv = std::make_shared<Conversation>();
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // The model remembers the conversation without owning it; the caller keeps it alive through
    // the returned pointer.
    latest_ = conv;
    return conv;
}

void Model::feed(Conversation &conv, const char *data, size_t size, std::string &out)
{
    // Held for the whole chunk, so the complete lines of one chunk are answered without commands
    // of another connection in between.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    received_.append(data, size);
    conv.partial.append(data, size);
    size_t start = 0, lf;
    while ((lf = conv.partial.find('\n', start)) != std::string::npos) {
        size_t end = lf;
        // A line may end in CR LF or in LF alone. When the two bytes come in separate chunks the
        // CR waits in partial and is removed here once the LF is in.
        if (end > start && conv.partial[end - 1] == '\r')
            --end;
        out += line(conv, conv.partial.substr(start, end - start));
        start = lf + 1;
    }
    // Drops the lines that were answered; an unfinished last line stays for the next call.
    conv.partial.erase(0, start);
}

// One line of input, in whatever phase the conversation is.
std::string Model::line(Conversation &conv, const std::string &text)
{
    using C = Conversation;
    if (conv.phase == C::EsetBody) {
        // The body of a multi-line value (docs/conventions.md): a line of
        // one dot ends it, a line of two dots stands for one dot, every
        // other line is the value's own; lines come back joined by CR LF.
        if (text != ".") {
            conv.eset_lines.push_back(text == ".." ? "." : text);
            // Body lines get no reply and are not put in the log; received() still holds them.
            return "";
        }
        // Lines "a" and "b" give "a\r\nb" with no line end after the last; a body of just the
        // closing dot gives an empty value.
        std::string value;
        for (size_t i = 0; i < conv.eset_lines.size(); ++i)
            value += (i ? "\r\n" : "") + conv.eset_lines[i];
        conv.eset_lines.clear();
        conv.phase = C::Ready;
        // An upload to a context that has no entry in the store yet, such as one just added, is
        // staged like an ESET value and arrives with the commit. There is a frame to stage in, as
        // a body can only start inside an open context.
        if (conv.upload && store_.count(conv.path()))
            store_[conv.path()].set(conv.eset_key, value, true);
        else
            conv.stack.back().changes[conv.path()].set(conv.eset_key, value, true);
        // Without this reset the next ESET would be taken for an upload and written past the
        // staging.
        conv.upload = false;
        return fake::ok(conv.prompt());
    }
    if (conv.phase == C::Password) {
        // The password phase is handled before command(), so a password is never matched against
        // refusals or commands, and the log gets a placeholder in its place.
        log_.push_back("(password)");
        if (conv.user == user && text == password) {
            conv.phase = C::Ready;
            return welcome();
        }
        // A wrong password forgets the attempt: the client has to send USER again.
        conv.phase = C::Login;
        return fake::err("Invalid user name or password", "<login> ");
    }
    log_.push_back(text);
    return command(conv, text);
}

std::string Model::command(Conversation &conv, const std::string &text)
{
    using C = Conversation;
    // The prompt as it stands before the command. Entering and leaving a context change it, so
    // those replies ask conv.prompt() afresh.
    const std::string prompt = conv.prompt();
    if (text.empty())
        return prompt;
    // Refusals come before everything else, the login commands included, so a refused command has
    // no effect.
    for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
        if (begins_icase(text, it->prefix)) {
            std::string reply = fake::err(it->text, prompt);
            // The reply is built before this point because erasing the entry invalidates the
            // iterator; returning right after keeps the loop from using it.
            if (it->times > 0 && --it->times == 0)
                refusals_.erase(it);
            return reply;
        }
    }

    std::smatch m;
    const Fixed &fx = fixed();
    // Leaves the captures in m, which refer into text and are overwritten by the next call. After
    // is(a) || is(b) they belong to the pattern that matched.
    auto is = [&](const std::regex &re) { return std::regex_match(text, m, re); };

    if (conv.phase == C::Login) {
        if (is(fx.kGetVersion))
            return version_reply(send_version ? version : "");
        if (is(fx.kUser)) {
            conv.user = m[1];
            conv.phase = C::Password;
            return "<password> ";
        }
        return fake::err("You must login first.", prompt);
    }

    // Handlers run before the built-in commands and can therefore take over SHOW or SET. An empty
    // reply means the handler passes, so the next one and finally the built-ins get the line.
    for (auto &h : handlers_) {
        Request req{*this, text, {}, conv.path(), prompt, &conv};
        if (std::regex_match(req.line, req.match, h.first)) {
            std::string reply = h.second(req);
            if (!reply.empty())
                return reply;
        }
    }

    if (!conv.stack.empty()) {
        // Uploads are recognized just inside an open context, since their text is stored as a
        // setting of that context.
        for (const auto &u : uploads_) {
            if (std::regex_match(text, u.first)) {
                conv.eset_key = u.second;
                conv.upload = true;
                conv.phase = C::EsetBody;
                return continuation();
            }
        }
    }

    // Leaving a context.
    if (is(fx.kLeave)) {
        if (conv.stack.empty())
            return fake::err("Already in the top level context", prompt);
        std::string word = lower(text) == "back" ? "BACK" : lower(text) == "commit" ? "COMMIT" : "DONE";
        // The frame is taken off first, so that from here on stack.back() is the parent and
        // conv.prompt() gives the prompt after leaving.
        C::Frame top = std::move(conv.stack.back());
        conv.stack.pop_back();
        // List commands may have written below the new object's path directly to the store;
        // dropping the frame alone would leave that behind.
        if (word == "BACK" && top.creates)
            erase_context(top.path);
        if (word != "BACK") {
            // The lookup makes an empty entry, so the merge below creates the context even when
            // nothing was set in it.
            top.changes[top.path]; // the context itself exists once committed
            auto &into = top.parent_commit && !conv.stack.empty() ? conv.stack.back().changes : store_;
            for (auto &p : top.changes) {
                // Merged key by key: settings the frame did not touch keep their values in the
                // target.
                Settings &target = into[p.first];
                for (auto &i : p.second.items) {
                    target.set(i.key, i.value, i.quoted);
                    target.find(i.key)->inherited = i.inherited;
                }
            }
            if (top.rule->on_commit)
                top.rule->on_commit(*this, top.groups);
            if (top.rule->on_commit_at)
                top.rule->on_commit_at(*this, top.path, top.groups);
            // The new name is read from the store, so renaming comes after the merge and is
            // skipped when the changes have only reached the parent frame.
            if (!top.rule->renamed_by.empty() && !(top.parent_commit && !conv.stack.empty())) {
                const std::string &key = top.rule->key;
                // Cuts the marker out of the key pattern: "account:$1" gives "account:".
                follow_key(top.path, key.substr(0, key.find(':') + 1), top.rule->renamed_by);
            }
        }
        return (notices ? notice(word) : "") + fake::ok(conv.prompt());
    }

    // Entering a context.
    const std::string here = conv.stack.empty() ? "" : conv.stack.back().name;
    // The first rule that fits both the current context and the line wins. The parent is compared
    // first, which spares running the slower pattern on rules that do not apply here.
    for (auto &c : rules_) {
        const ContextRule &r = c->rule;
        if (!(r.parent == "*" || (r.parent == "+" && !conv.stack.empty()) || r.parent == here) ||
            !std::regex_match(text, m, c->re))
            continue;
        // Copied out of the match because the frame outlives this line of input; groups that took
        // no part become empty strings.
        std::vector<std::string> g(m.begin(), m.end());
        if (r.check) {
            std::string why = r.check(*this, g);
            if (!why.empty())
                return fake::err(why, prompt);
        }
        C::Frame f;
        f.name = prompt_name(format(r.prompt, g));
        std::string key = r.key.empty() ? f.name : format(r.key, g);
        f.path = conv.stack.empty() ? key : conv.path() + "/" + key;
        // Like check, but with the full path of the new context. Both run before the push, so a
        // refusal leaves the stack as it was.
        if (r.check_at) {
            std::string why = r.check_at(*this, f.path, g);
            if (!why.empty())
                return fake::err(why, prompt);
        }
        // Receives the new frame's own pending settings and can fill them in; they then show at
        // once and are stored only by a commit.
        if (r.on_enter)
            r.on_enter(*this, f.path, g, f.changes[f.path]);
        f.title = r.title.empty() ? title_for(f.name) : format(r.title, g);
        f.parent_commit = r.parent_commit;
        f.groups = g;
        f.command = text;
        f.rule = &r;
        f.creates = (begins_icase(text, "ADD ") || begins_icase(text, "CREATE ")) && !holds_below(f.path);
        conv.stack.push_back(std::move(f));
        return fake::ok(conv.prompt());
    }

    // Settings of the current context.
    if (!conv.stack.empty()) {
        C::Frame &top = conv.stack.back();
        // What SHOW sees: the store with the changes of the open contexts on top.
        auto view = [&] {
            auto stored = store_.find(top.path);
            Settings v = stored == store_.end() ? Settings() : stored->second;
            for (auto &f : conv.stack) {
                auto p = f.changes.find(top.path);
                if (p != f.changes.end())
                    for (auto &i : p->second.items) {
                        v.set(i.key, i.value, i.quoted);
                        v.find(i.key)->inherited = i.inherited;
                    }
            }
            return v;
        };
        auto inheriting = inheritance_.find(top.path);
        // Also guards the iterator: inheriting is dereferenced only where marks is true.
        const bool marks = inheriting != inheritance_.end();
        const bool bare = marks && inheriting->second.bare;
        if (is(fx.kShow)) {
            std::string out = top.title + "\r\n";
            for (const auto &i : view().items)
                out += show_line(i, marks, bare);
            return out + fake::ok(prompt);
        }
        if (is(fx.kShowAttr)) {
            // Kept in a variable because i points into this copy and must not outlive it.
            Settings v = view();
            const Settings::Item *i = v.find(m[1]);
            if (!i)
                return fake::err("Unknown attribute '" + m[1].str() + "'", prompt);
            return show_line(*i, marks, bare) + fake::ok(prompt);
        }
        if (marks && is(fx.kResetKey)) {
            const Settings::Item *from = inheriting->second.values.find(m[1]);
            if (!from)
                return fake::err("Attribute '" + m[1].str() + "' is not inherited", prompt);
            Settings &changes = top.changes[top.path];
            Settings v = view();
            const Settings::Item *old = v.find(m[1]);
            // Puts the inherited value back while keeping the key's spelling and quoting as
            // already shown. The change is staged, so BACK undoes the reset.
            changes.set(old ? old->key : from->key, from->value, old ? old->quoted : from->quoted);
            // Has to follow set(), which clears the mark.
            changes.find(m[1])->inherited = true;
            return fake::ok(prompt);
        }
        auto service = services_.find(top.path);
        if (service != services_.end()) {
            if (is(fx.kService))
                return fake::ok(prompt);
            if (is(fx.kReset)) {
                store_[top.path] = service->second;
                // Without this the pending changes would still cover the defaults in SHOW and be
                // written back by the next COMMIT. The reset itself goes to the store at once and
                // BACK does not undo it.
                top.changes.erase(top.path);
                return fake::ok(prompt);
            }
        }
        if (is(fx.kSet) || is(fx.kEset)) {
            Settings v = view();
            // The lookup uses the lower-cased word, so the keys of set_keys have to be lower case
            // to be found.
            auto alias = set_keys.find(lower(m[1]));
            const std::string asked = alias == set_keys.end() ? m[1].str() : alias->second;
            const Settings::Item *old = v.find(asked);
            if (!old && strict_keys)
                return fake::err("Unknown attribute '" + m[1].str() + "'", prompt);
            // A known setting is addressed by its stored spelling, so writing it in another case
            // does not make a second entry.
            std::string key = old ? old->key : asked;
            if (begins_icase(text, "ESET")) {
                conv.eset_key = key;
                conv.phase = C::EsetBody;
                return continuation();
            }
            std::string value = m[2];
            // The length test keeps a lone quote character from being taken for an opening and a
            // closing one. "SET a "b c"" stores b c without the quotes.
            bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
            if (quoted)
                value = value.substr(1, value.size() - 2);
            // An existing setting keeps its quoting style however the new value was typed; the
            // quotes of the command count only for a new key.
            top.changes[top.path].set(key, value, old ? old->quoted : quoted);
            return fake::ok(prompt);
        }
        // The top-level commands below are out of reach while a context is open.
        return fake::err("Unknown command", prompt);
    }

    // Top-level commands.
    auto missing = [&](const std::string &name) { return fake::err("Domain '" + name + "' does not exist", prompt); };
    if (is(fx.kDisable) || is(fx.kEnableName)) {
        auto d = domains_.find(m[1]);
        if (d == domains_.end())
            return missing(m[1]);
        // Both patterns share this branch, so the first word of the line decides which way the
        // switch goes.
        d->second.enabled = begins_icase(text, "ENABLE");
        return fake::ok(prompt);
    }
    if (is(fx.kEnableLocation)) {
        std::string name = domain_at(m[1]);
        if (name.empty())
            return fake::err("No domain at '" + m[1].str() + "'", prompt);
        domains_[name].enabled = true;
        return fake::ok(prompt);
    }
    if (is(fx.kDelete)) {
        // Group 1 tells whether group 2 is a name or a location; a location is first turned into
        // the name that keys the domain list.
        std::string name = lower(m[1]) == "name" ? m[2].str() : domain_at(m[2]);
        if (!domains_.erase(name))
            return missing(m[2]);
        return fake::ok(prompt);
    }
    if (is(fx.kChangePassword)) {
        if (m[1] != password)
            return fake::err("Invalid old password", prompt);
        // The password belongs to the model, so the new one applies to later logins on all its
        // connections.
        password = m[2];
        return fake::ok(prompt);
    }
    if (is(fx.kPurge))
        return fake::ok(prompt);
    if (is(fx.kSaveConfig)) {
        ++saves_;
        return fake::ok(prompt);
    }
    return fake::err("Unknown command", prompt);
}

} // namespace fake
