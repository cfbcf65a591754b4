// The model's knowledge of the queue and the quarantine (see model_queue.h).
#include "fake/model_queue.h"
#include "fake/model_keyed.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>

namespace fake {

namespace {

// Messages live in the settings store, one path per message, in the order
// they were added: "messages:queue:000001", "messages:quarantine:000002".
std::string prefix(Store store) { return store == Store::Queue ? "messages:queue:" : "messages:quarantine:"; }
// One counter serves both stores, so a number is not reused when a message moves between them. Its
// path begins with neither store's prefix, which keeps it out of the listings.
const std::string kSequence = "messages:sequence";

// The counterpart of write(): a field has to appear in both under the same key, or it is lost
// whenever a message is retried or delivered. Numbers are stored as decimal text and converted
// back here.
Message read(Model &m, const std::string &path) {
    const Settings &s = m.context(path);
    Message x;
    x.id = s.get("ID");
    x.sender = s.get("Sender");
    x.recipients = s.get("Recipients");
    x.status = s.get("Status");
    x.size = std::atoll(s.get("Size").c_str());
    x.retries = std::atoll(s.get("Retries").c_str());
    x.age = std::atoll(s.get("Age").c_str());
    x.next = s.get("Next");
    x.received = s.get("Received");
    return x;
}

void write(Settings &s, const Message &x) {
    s.set("ID", x.id);
    s.set("Sender", x.sender);
    s.set("Recipients", x.recipients);
    s.set("Status", x.status);
    s.set("Size", std::to_string(x.size));
    s.set("Retries", std::to_string(x.retries));
    s.set("Age", std::to_string(x.age));
    s.set("Next", x.next);
    s.set("Received", x.received);
}

// The path of the message with this ID, "" when the store has none.
std::string find(Model &m, Store store, const std::string &id) {
    // Nothing enforces unique IDs when messages are added; with duplicates, the first path in the
    // model's order wins.
    for (const std::string &p : m.paths(prefix(store)))
        if (m.context(p).get("ID") == id)
            return p;
    return "";
}

// The quarantine can be entered from two parent contexts, and both show the same store.
bool in_quarantine(const std::string &path) {
    return path == "queue/quarantine" || path == "reporting/quarantine";
}

std::string row5(size_t n, const Message &x) {
    // Cells are joined by bare commas, so a next schedule such as "Dec 18 2026, 09:00:00" spans
    // two cells, while "As soon as possible" fills one.
    return std::to_string(n) + "," + x.id + "," + x.sender + "," + x.status + "," + std::to_string(x.size) + "," +
           std::to_string(x.retries) + "," + std::to_string(x.age) + "," + x.next + "," + x.recipients + "\r\n";
}

// Before version 5 the next schedule is one cell: date and time without the
// comma.
std::string row4(const Message &x) {
    std::string next = x.next;
    size_t comma = next.find(", ");
    // Dropping just the comma keeps the space: "Dec 18 2026, 09:00:00" becomes "Dec 18 2026
    // 09:00:00". A text without ", " is left as it is.
    if (comma != std::string::npos)
        next.erase(comma, 1);
    return x.id + "|" + x.sender + "|" + x.recipients + "|" + x.status + "|" + std::to_string(x.size) + "|" +
           x.received + "|" + next + "\r\n";
}

const char *const kColumns5 = "No., ID, Sender, Status, Size, Retries, Age, Next Schedule, Recipients\r\n";
const char *const kColumns4 = "ID | Sender | Recipients | Status | Size | Received Date | Next Schedule |\r\n"
                              "---|--------|------------|--------|------|---------------|---------------|\r\n";

std::string listing5(const std::string &title, const std::vector<Message> &list) {
    std::string out = title + "\r\n" + kColumns5;
    // Row numbers start at 1 and count the rows of this list, so a filtered listing is numbered
    // afresh rather than by position in the store.
    for (size_t i = 0; i < list.size(); i++)
        out += row5(i + 1, list[i]);
    return out;
}

// One predicate of "LIST FILTER".
struct Predicate {
    std::string name, relation, value;
};

bool compare_number(long long have, const std::string &rel, long long want) {
    // Any relation other than "<" or ">" counts as equality here; parse_filter() has already
    // refused "!=" for numbers.
    return rel == "<" ? have < want : rel == ">" ? have > want : have == want;
}

// Order is plain character order, not calendar order: "As soon as possible" is less than "Dec 18
// 2026, 09:00:00" because 'A' sorts before 'D'.
bool compare_text(const std::string &have, const std::string &rel, const std::string &want) {
    if (rel == "!=")
        return have != want;
    if (rel == "<")
        return have < want;
    if (rel == ">")
        return have > want;
    return have == want;
}

// Whether the message matches; an empty `why` when every predicate is known.
bool matches(const Message &x, const std::vector<Predicate> &ps) {
    // Predicates are joined by "and", so the first that fails decides, and an empty list matches
    // every message.
    for (const Predicate &p : ps) {
        // A name missing from the chain below would count as a match, so a predicate added to
        // parse_filter() needs a branch here too.
        bool ok = true;
        if (p.name == "size")
            ok = compare_number(x.size, p.relation, std::atoll(p.value.c_str()));
        else if (p.name == "age")
            ok = compare_number(x.age, p.relation, std::atoll(p.value.c_str()));
        else if (p.name == "retries")
            ok = compare_number(x.retries, p.relation, std::atoll(p.value.c_str()));
        else if (p.name == "status")
            ok = x.status == p.value;
        else if (p.name == "sender")
            ok = compare_text(x.sender, p.relation, p.value);
        else if (p.name == "recipient")
            ok = compare_text(x.recipients, p.relation, p.value);
        else if (p.name == "next_schedule")
            ok = compare_text(x.next, p.relation, p.value);
        if (!ok)
            return false;
    }
    return true;
}

// Parses the predicates after "LIST FILTER"; false for anything else.
bool parse_filter(const std::string &text, std::vector<Predicate> &out) {
    static const std::regex one(R"x(\s+(size|age|retries|status|sender|recipient|next_schedule)(!=|[<>=]))x"
                                R"x(("([^"]*)"|(-?[0-9]+)))x");
    size_t at = 0;
    std::smatch m;
    while (at < text.size()) {
        std::string rest = text.substr(at);
        // The match must start exactly where the previous one ended; without match_continuous,
        // unknown text between predicates would be skipped instead of refused.
        if (!std::regex_search(rest, m, one, std::regex_constants::match_continuous))
            return false;
        // Tests whether the group took part, not whether it holds text, so an empty quoted value
        // still counts as quoted.
        bool quoted = m[4].matched;
        bool numeric = m[1] == "size" || m[1] == "age" || m[1] == "retries";
        // The pattern accepts more combinations than the commands allow, so they are narrowed
        // here: numbers must be unquoted and texts quoted, sender and recipient take "=" or "!=",
        // status takes "=", and "!=" is refused elsewhere. Thus size="5" and next_schedule!="x"
        // both fail.
        if (quoted == numeric || ((m[1] == "sender" || m[1] == "recipient") && m[2] != "=" && m[2] != "!=") ||
            (m[1] == "status" && m[2] != "=") || (m[2] == "!=" && m[1] != "sender" && m[1] != "recipient"))
            return false;
        out.push_back({m[1], m[2], quoted ? m[4].str() : m[5].str()});
        at += size_t(m.length(0));
    }
    return true;
}

// Shared by the filter and action handlers through one shared_ptr, which keeps it alive as long as
// they exist. It holds IDs rather than paths, so each is looked up again when an action uses it.
struct State {
    // The last filter result of each connection: its store and IDs.
    std::map<const void *, std::pair<Store, std::vector<std::string>>> last;
};

// Where the current context keeps its messages; false outside the queue's
// contexts (and for the version-5 commands on an older server).
bool store_here(const Request &r, Store &store) {
    if (in_quarantine(r.path)) {
        store = Store::Quarantine;
        return true;
    }
    // The store is set even when the result is false, so callers must test the result first. The
    // version is not tested here; the queue context's own check refuses entry below version 5.
    store = Store::Queue;
    return r.path == "queue";
}

// Acts on one stored message.
void act(Model &m, Store store, const std::string &path, const std::string &verb) {
    if (verb == "RETRY") {
        Message x = read(m, path);
        // The message is rewritten under its existing path, so it keeps its place in the listing.
        x.retries++;
        x.next = "As soon as possible";
        write(m.context(path), x);
        return;
    }
    if (verb == "DELIVER" && store == Store::Quarantine) {
        // The copy has to be taken before the path is erased. The message then enters the queue
        // under a new sequence number, with its ID, retries and schedule unchanged.
        Message x = read(m, path);
        m.erase_context(path);
        add_message(m, Store::Queue, x);
        return;
    }
    m.erase_context(path); // DELETE, NDR
}

} // namespace

// Takes the next sequence number and stores the message under it, whatever its ID. Padding to six
// digits, as in "000012", makes text order agree with numeric order up to 999999.
void add_message(Model &m, Store store, const Message &message) {
    Settings &seq = m.context(kSequence);
    long long n = std::atoll(seq.get("next").c_str()) + 1;
    seq.set("next", std::to_string(n));
    char number[24];
    snprintf(number, sizeof number, "%06lld", n);
    write(m.context(prefix(store) + number), message);
}

// Returns copies, so changing the result does not alter the store.
std::vector<Message> messages(Model &m, Store store) {
    std::vector<Message> out;
    for (const std::string &p : m.paths(prefix(store)))
        out.push_back(read(m, p));
    return out;
}

void install_queue(Model &m) {
    auto state = std::make_shared<State>();

    ContextRule queue;
    queue.pattern = R"(ENTER\s+QUEUE)";
    queue.prompt = "queue";
    queue.parent = "";
    // A non-empty text refuses the entry and is its error; an empty one allows it.
    queue.check = [](Model &model, const std::vector<std::string> &) {
        return major_of(model) < 5 ? std::string("Unknown command") : std::string();
    };
    m.add_context(queue);
    m.add_context(plain_context(R"(ENTER\s+COMMANDS)", "commands", ""));
    m.add_context(plain_context(R"(ENTER\s+SERVER)", "server", "commands"));
    // Registered once per parent, giving the two paths that in_quarantine() recognises.
    for (const char *parent : {"queue", "reporting"})
        m.add_context(plain_context(R"(ENTER\s+QUARANTINE)", "quarantine", parent));

    m.on(R"(VIEW\s+QUEUE)", [](Request &r) {
        if (r.path != "reporting" || major_of(r.model) >= 5)
            return std::string();
        std::string out = std::string("QUOREL's queue:\r\n") + kColumns4;
        for (const Message &x : messages(r.model, Store::Queue))
            out += row4(x);
        return out + r.ok();
    });
    m.on(R"(LIST)", [](Request &r) {
        Store store;
        if (!store_here(r, store))
            return std::string();
        return listing5(store == Store::Queue ? "QUOREL's queue:" : "QUOREL's quarantine:", messages(r.model, store)) +
               r.ok();
    });
    m.on(R"(LIST\s+FILTER(.*))", [state](Request &r) {
        Store store;
        if (!store_here(r, store))
            return std::string();
        std::vector<Predicate> ps;
        if (!parse_filter(r.match[1].str(), ps))
            return r.err("Invalid filter expression");
        std::vector<Message> hits;
        std::vector<std::string> ids;
        for (const Message &x : messages(r.model, store)) {
            if (matches(x, ps)) {
                hits.push_back(x);
                ids.push_back(x.id);
            }
        }
        // Replaces this connection's earlier result, even when nothing matched. An invalid
        // expression has returned before this point and leaves the earlier result in place.
        state->last[r.connection] = {store, ids};
        const char *title = store == Store::Queue ? "The result of the filters on QUOREL's queue:"
                                                  : "The result of the filters on QUOREL's quarantine:";
        return listing5(title, hits) + r.ok();
    });
    m.on(R"((DELETE|RETRY|NDR|DELIVER)\s+(\S+))", [state](Request &r) {
        Store store;
        if (!store_here(r, store))
            return std::string();
        std::string verb = r.match[1].str();
        // act() compares upper-case verbs. The cast is needed because toupper is undefined for
        // negative char values.
        for (char &c : verb)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (verb == "DELIVER" && store != Store::Quarantine)
            return r.err("Unknown command");
        std::string id = r.match[2].str();
        if (id == "lastfilter") {
            auto it = state->last.find(r.connection);
            // A result belongs to the store it was filtered in: one made in the queue cannot be
            // used in the quarantine.
            if (it == state->last.end() || it->second.first != store)
                return r.err("No filter has been applied");
            // The remembered IDs are not cleared, so a later command can use them again. IDs whose
            // messages have gone are skipped, and the command still succeeds.
            for (const std::string &one : it->second.second) {
                std::string path = find(r.model, store, one);
                if (!path.empty())
                    act(r.model, store, path, verb);
            }
            return r.ok();
        }
        std::string path = find(r.model, store, id);
        if (path.empty())
            return r.err("Message '" + id + "' not found");
        act(r.model, store, path, verb);
        return r.ok();
    });
    // Only confirms the request; no stored message changes.
    m.on(R"(FORCE\s+QUEUE)", [](Request &r) {
        if (r.path != "queue" && r.path != "commands/server")
            return std::string();
        return r.ok("Delivery of the queue started");
    });
}

} // namespace fake
