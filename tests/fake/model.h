// A stateful imitation of the CLI for tests that need a conversing server
// rather than a fixed script (Server::set_model).
//
//  - login: banner, "GET VERSION", "USER x", the password, as the real CLI;
//  - a context stack: enter commands are recognised by a table of rules
//    (add_context adds more), "BACK" leaves discarding the changes made
//    there, "COMMIT" and "DONE" leave keeping them; every context has a
//    prompt "<name#> ", the top level "<#> ";
//  - an object entered by ADD or CREATE that the store does not hold yet
//    exists once committed: "BACK" drops it, with what the commands that
//    act at once (ADD alias, ADD MessagesLocation, ...) stored below it;
//  - a settings store per context path: "SHOW", "SET key value" and
//    "ESET key" work on it; a change made in a context lands in the store
//    when that context commits, or, for contexts whose changes need their
//    parent's commit, when the parent commits;
//  - the top-level commands (domains, password, purge, save);
//  - on(regex, handler) answers further commands, refuse() makes any
//    command fail on demand.
//
// Paths name a context by the keys of its rules joined with '/', for example
// "server/pop3", "domain:example.com/account:jdoe/limits"; the top level is "".
//
// One Model may serve several connections at once; its state is shared and
// locked.  It must outlive the Server that uses it.  The references returned by context() are meant for setting up
// before a client talks and for checking after it is done.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace fake {

// The settings of one context, in the order they were first set.
struct Settings {
    struct Item {
        std::string key, value;
        bool quoted = true; // shown as key = "value"; otherwise key = value
        bool inherited = false; // the value comes from the level above (see Model::add_inheritance)
    };
    std::vector<Item> items;

    Item *find(const std::string &key);             // key compared without case
    const Item *find(const std::string &key) const;
    void set(const std::string &key, const std::string &value, bool quoted = true);
    std::string get(const std::string &key) const;  // "" when missing
    bool has(const std::string &key) const { return find(key) != nullptr; }
};

// The lines SHOW prints for these settings (no title, no status).
std::string show_lines(const Settings &s);

class Model;

// What a handler of on() receives.
struct Request {
    Model &model;
    std::string line;          // the command, without its line end
    std::smatch match;         // the handler's pattern against line
    std::string path;          // current context path ("" at the top level)
    std::string prompt;        // current prompt, e.g. "<pop3#> "
    const void *connection = nullptr; // the conversation, for state kept per connection
    std::string ok(const std::string &text = "Operation completed successfully") const;
    std::string err(const std::string &text) const;
    Settings &settings();      // the committed settings of path
    // The changes the current context holds for `at` (a path): they land
    // with its leave command like a SET there, and BACK drops them.
    Settings &staged(const std::string &at);
    // What SHOW would see at `at`: the committed settings with the changes
    // of the open contexts on top.
    Settings view(const std::string &at) const;
};

// An enter command: when a command matches `pattern` (whole line, without
// regard to case) while the CLI stands in a context named `parent`, it
// enters a context.  Formats may use $1.. for the pattern's groups.
struct ContextRule {
    std::string pattern;
    std::string prompt;        // "<prompt#> "; after formatting, lower-cased and
                               // cut to letters, '-', '_' and '3'
    std::string key;           // path element; empty: the prompt's name
    std::string parent = "+";  // "" top level only, "+" any but the top level,
                               // "*" anywhere, otherwise a prompt name
    bool parent_commit = false;
    std::string title;         // SHOW title line; empty: derived from prompt
    // Both get the pattern's groups (g[0] the whole command).
    // Returns an error text to refuse the command, empty to enter.
    std::function<std::string(Model &, const std::vector<std::string> &g)> check;
    // Runs when the context is committed.
    std::function<void(Model &, const std::vector<std::string> &g)> on_commit;
    // The same three moments for rules that need to know where they are:
    // each gets the path of the context being entered (the parent's path,
    // '/' and the key) besides the groups.  check_at runs after check;
    // on_enter fills the settings a new context starts with, which, like
    // any change made there, land with its commit and vanish with BACK;
    // on_commit_at runs after on_commit.
    std::function<std::string(Model &, const std::string &path, const std::vector<std::string> &g)> check_at;
    std::function<void(Model &, const std::string &path, const std::vector<std::string> &g, Settings &start)>
        on_enter;
    std::function<void(Model &, const std::string &path, const std::vector<std::string> &g)> on_commit_at;
    // A setting that names the object (e.g. "name", "address"): once a
    // commit stored a new value for it, the context and everything below it
    // live on under the new key, which is the key's text up to and including
    // its ':' followed by the value.
    std::string renamed_by;
};

class Model {
public:
    Model();
    ~Model();

    // Login settings.
    std::string version = "7.4.1 build 1234";
    bool send_version = true;  // false: "GET VERSION" gets no version line
    std::string user = "admin";
    std::string password = "secret";
    // Notice lines before the status of COMMIT, DONE and BACK.
    bool notices = true;
    // Refuse SET and ESET of keys a context does not have yet.
    bool strict_keys = false;
    // SET keys that stand for another key of the context, as the server
    // takes them (lower-case key -> the key SHOW gives it), in every context.
    std::map<std::string, std::string> set_keys;

    // Domains the top-level commands know (enabled when added).
    void add_domain(const std::string &name, const std::string &location = "");
    bool has_domain(const std::string &name) const;
    bool domain_enabled(const std::string &name) const;
    std::string domain_at(const std::string &location) const; // name, "" when none
    std::vector<std::string> domain_names() const;            // every domain, in name order

    // The next `times` commands (all when negative) that begin with prefix
    // (without regard to case) are answered "-ERR: text" and change nothing.
    void refuse(const std::string &prefix, const std::string &text, int times = -1);

    // The committed settings of a context path.
    Settings &context(const std::string &path);
    bool has_context(const std::string &path) const;
    // The committed context paths that begin with prefix, in order.
    std::vector<std::string> paths(const std::string &prefix) const;
    // Forgets the context at path and every context below it.
    void erase_context(const std::string &path);
    // Whether the store holds the context at path or one below it.
    bool holds_below(const std::string &path) const;
    // Moves the context at `from`, and every context below it, to `to`.
    void move_context(const std::string &from, const std::string &to);
    // After a commit: when the stored value of `setting` differs from the
    // key behind `marker` in path (e.g. "listener:"), moves the context
    // under the new key.
    void follow_key(const std::string &path, const std::string &marker, const std::string &setting);

    // Where the latest conversation stands: the enter command (without its
    // line end) of every open context, the outermost first.
    std::vector<std::string> stack() const;

    void add_context(const ContextRule &rule); // tried before the others, the latest first

    // A service context at `path` (e.g. "server/pop3"): seeds its settings
    // with the defaults (kept when the store already holds some), answers
    // "START SERVICE" and "STOP SERVICE" there, and "RESET" puts the
    // defaults back at once.
    void add_service(const std::string &path, const Settings &defaults);

    // Settings at `path` that inherit from the level above, whose values
    // `inherited` holds.  "RESET <key>" stages the inherited value (applied
    // by the leave command like a SET), "SHOW ATTR <key>" answers one
    // setting, and an inherited value is shown either with the
    // "[inherited]" mark or, with bare_inherited, as a bare (unquoted)
    // value while every explicit value is quoted.  A SET makes a value
    // explicit.
    void add_inheritance(const std::string &path, const Settings &inherited, bool bare_inherited = false);
    // A command (matching pattern, whole line, without regard to case)
    // that asks for a body in a context: it answers with the continuation
    // line, reads the body as ESET's (docs/conventions.md) and stores it at
    // once as the setting `key` of the context (of an object still in its
    // ADD context: with its commit).
    void add_upload(const std::string &pattern, const std::string &key);
    // Answers commands matching pattern (whole line, without regard to
    // case); the handler returns the whole answer, prompt included, or an
    // empty string to let the next handler or the built-ins answer.
    using Handler = std::function<std::string(Request &)>;
    void on(const std::string &pattern, Handler handler);

    // What happened.
    std::string received() const;                 // every byte, all connections
    std::vector<std::string> log() const;         // commands handled (password hidden)
    int saves() const;                            // "SAVE CONFIG" count
    void clear_log();

    // The engine, driven by the server for each connection.
    class Conversation;
    std::shared_ptr<Conversation> open(std::string &out);  // out: the banner
    // Feeds received bytes, appends the answer to out.
    void feed(Conversation &conv, const char *data, size_t size, std::string &out);

private:
    friend class Conversation;
    friend struct Request;
    struct Compiled;
    struct Domain { std::string location; bool enabled = true; };

    std::string command(Conversation &conv, const std::string &text);
    std::string line(Conversation &conv, const std::string &text);

    mutable std::recursive_mutex mutex_; // handlers may call the public API
    std::map<std::string, Domain> domains_;
    std::map<std::string, Settings> store_;
    struct Refusal { std::string prefix, text; int times; };
    std::vector<Refusal> refusals_;
    std::vector<std::shared_ptr<const Compiled>> rules_; // added rules first, then the built-ins
    std::vector<std::pair<std::regex, Handler>> handlers_;
    std::string received_;
    std::vector<std::string> log_;
    int saves_ = 0;
    std::weak_ptr<Conversation> latest_;
    std::map<std::string, Settings> services_;  // path -> defaults
    struct Inheritance {
        Settings values;
        bool bare;
    };
    std::map<std::string, Inheritance> inheritance_;
    std::vector<std::pair<std::regex, std::string>> uploads_;
};

// The major number of the version the model plays (7 for "7.4.1 build 1234").
inline int major_of(const Model &m) { return std::atoi(m.version.c_str()); }

} // namespace fake
