// Every reply scanner behind one interface, for the tests and fuzzers that
// compare the tokens of a reply read whole and read cut:
//
//   using handle = foo_scanner;
//   static int init(handle **h);  static void destroy(handle *h);
//   static void feed(handle *h, const char *bytes, int length);
//   static void finish(handle *h);  static int unread(handle *h);
//   static int next(handle *h, std::string &out);   appends the token's
//       number and texts to out, aborting on a text that breaks the
//       scanner's promises (present where promised, a C string no longer
//       than the input); returns the token.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "admin/admin_scanners.h"
#include "domain/filter_scanner.h"
#include "domain/migration_scanner.h"
#include "domain/registration_scanner.h"
#include "domain/repair_scanner.h"
#include "domain/storage_scanner.h"
#include "protocol/login_scanner.h"
#include "protocol/scanners.h"
#include "server/address_table.h"
#include "server/queue_scanner.h"
#include "server/show_config.h"
#include "tavrix/helper.h"

namespace scanops {

constexpr size_t kTextLimit = 1u << 20;

inline void text(std::string &out, const char *t, bool required) {
    if (!t) {
        if (required)
            abort();
        out += "|-";
        return;
    }
    size_t n = strlen(t);
    if (n > kTextLimit)
        abort();
    out += '|';
    out.append(t, n);
}

// The calls every scanner has.
#define SCANOPS_CALLS(name)                                                                        \
    using handle = name##_scanner;                                                                 \
    static int init(handle **h) { return name##lex_init(h); }                                      \
    static void destroy(handle *h) { name##lex_destroy(h); }                                       \
    static void feed(handle *h, const char *b, int n) { name##_feed(h, b, n); }                    \
    static void finish(handle *h) { name##_finish(h); }                                            \
    static void pause(handle *h) { name##_pause(h); }                                              \
    static int unread(handle *h) { return name##_unread(h); }

// The token's text where `with_text` lists the token, none elsewhere.
inline void token_text(std::string &out, int token, const char *t, std::initializer_list<int> with_text) {
    bool carries = false;
    for (int k : with_text)
        carries = carries || k == token;
    if (carries)
        text(out, t, true);
    else if (t)
        abort();
}

// Scanners whose tokens carry one text: which tokens carry it.
#define SCANOPS_TEXT_SCANNER(Name, name, ...)                                                      \
    struct Name {                                                                                  \
        SCANOPS_CALLS(name)                                                                        \
        static int next(handle *h, std::string &out) {                                             \
            const char *t = nullptr;                                                               \
            int token = name##_lex(h, &t);                                                         \
            if (token == 0) {                                                                      \
                if (t)                                                                             \
                    abort();                                                                       \
                return 0;                                                                          \
            }                                                                                      \
            out += std::to_string(token);                                                          \
            token_text(out, token, t, {__VA_ARGS__});                                              \
            return token;                                                                          \
        }                                                                                          \
    };

SCANOPS_TEXT_SCANNER(Response, response, 3)
SCANOPS_TEXT_SCANNER(Login, login, 3, 4, 8)
SCANOPS_TEXT_SCANNER(List, list, 3, 4, 8)
SCANOPS_TEXT_SCANNER(IpRules, ip_rules, 3, 4, 8)
SCANOPS_TEXT_SCANNER(AddressTable, address_table, 3, 4, 8)
SCANOPS_TEXT_SCANNER(ShowConfig, show_config, 3, 4, 8)
SCANOPS_TEXT_SCANNER(Queue, queue, 3, 4, 8)
SCANOPS_TEXT_SCANNER(Quarantine, quarantine, 3, 4, 8)
SCANOPS_TEXT_SCANNER(Storage, storage, 3, 4, 8)
SCANOPS_TEXT_SCANNER(Migration, migration, 2, 3, 4)
SCANOPS_TEXT_SCANNER(RepairAccount, repair_account, 3, 8, 19)
SCANOPS_TEXT_SCANNER(Filter, filter, 3, 4, 10, 11, 12, 13)

// The name-list scanner read as a loader of names reads it: behind each
// entry, the entries the scanner holds ready are taken at once
// (list_take_names) and written as the tokens list_lex gives for them,
// aborting unless they stand one right after the other in the bytes given.
struct ListTakingNames : List {
    static int next(handle *h, std::string &out) {
        int token = List::next(h, out);
        const char *names = nullptr;
        size_t bytes = 0;
        int count = token > 0 ? list_take_names(h, &names, &bytes) : 0;
        if (count < 0 || (count > 0 && (token != 8 || !names)))
            abort();
        const char *at = names;
        for (int i = 0; i < count; i++) {
            if (static_cast<size_t>(at - names) >= bytes)
                abort();
            out += "\n8";
            text(out, at, true);
            at += strlen(at) + 1;
        }
        if (count > 0 && static_cast<size_t>(at - names) != bytes)
            abort();
        return token;
    }
};

// The two key/value scanners: key, value and flag.
#define SCANOPS_PAIR_SCANNER(Name, name)                                                  \
    struct Name {                                                                                  \
        SCANOPS_CALLS(name)                                                                        \
        static int next(handle *h, std::string &out) {                                             \
            std::unique_ptr<char[]> key(new char[SCANNER_KEY_SIZE]); /* ASan sees an overrun */    \
            key[0] = '\0';                                                                         \
            const char *value = nullptr;                                                           \
            int flag = -1;                                                                         \
            int token = name##_lex(h, key.get(), &value, &flag);                                   \
            if (strlen(key.get()) >= SCANNER_KEY_SIZE)                                             \
                abort();                                                                           \
            if (token == 0)                                                                        \
                return 0;                                                                          \
            out += std::to_string(token);                                                          \
            if (token == 1 || token == 3 || token == 4)                                            \
                text(out, value, true);                                                            \
            if (token == 7) {                                                                      \
                out += '|' + std::string(key.get());                                               \
                text(out, value, false);                                                           \
            }                                                                                      \
            if (token == 7 || token == 14) {                                                       \
                if (flag != 0 && flag != 1)                                                        \
                    abort();                                                                       \
                out += '|' + std::to_string(flag);                                                 \
            }                                                                                      \
            return token;                                                                          \
        }                                                                                          \
    };

SCANOPS_PAIR_SCANNER(Pairs, pairs)
SCANOPS_PAIR_SCANNER(LoadField, load_field)

#undef SCANOPS_PAIR_SCANNER

// The scanners of delegated administration: a text and, for token 8, a
// second text.
#define SCANOPS_TWO_TEXT_SCANNER(Name, name, ...)                                                  \
    struct Name {                                                                                  \
        SCANOPS_CALLS(name)                                                                        \
        static int next(handle *h, std::string &out) {                                             \
            const char *t = nullptr;                                                               \
            const char *second = nullptr;                                                          \
            int token = name##_lex(h, &t, &second);                                                \
            if (token == 0) {                                                                      \
                if (t || second)                                                                   \
                    abort();                                                                       \
                return 0;                                                                          \
            }                                                                                      \
            out += std::to_string(token);                                                          \
            token_text(out, token, t, {__VA_ARGS__});                                              \
            if (token == 8)                                                                        \
                text(out, second, false);                                                          \
            else if (second)                                                                       \
                abort();                                                                           \
            return token;                                                                          \
        }                                                                                          \
    };

SCANOPS_TWO_TEXT_SCANNER(Double, double, 3, 4, 8)
SCANOPS_TWO_TEXT_SCANNER(Aacl, aacl, 3, 4, 8, 15, 16, 17, 18, 21)
SCANOPS_TWO_TEXT_SCANNER(AaclMembers, aacl_members, 3, 15, 16, 19)
SCANOPS_TWO_TEXT_SCANNER(DomainPermissions, domain_permissions, 3, 4, 15, 16, 17, 18)

#undef SCANOPS_TWO_TEXT_SCANNER
// The registration block scanner: the key it holds at every token, and the
// token's text.
struct Registration {
    SCANOPS_CALLS(registration)
    static int next(handle *h, std::string &out) {
        std::unique_ptr<char[]> key(new char[REGISTRATION_KEY_SIZE]); /* ASan sees an overrun */
        key[0] = '\0';
        const char *t = nullptr;
        int token = registration_lex(h, key.get(), &t);
        if (strlen(key.get()) >= REGISTRATION_KEY_SIZE)
            abort();
        if (token == 0) {
            if (t)
                abort();
            return 0;
        }
        out += std::to_string(token);
        if (token == 7)
            out += '|' + std::string(key.get());
        token_text(out, token, t, {3, 4, 7, 8});
        return token;
    }
};

// What a pause after a piece may do: end the reply, its last token a
// closing one (success or error status) that took every byte at hand (a
// quote the reply ends in comes as a token 4 right before it).  scan() then
// stops there and ends its tokens with this line.
constexpr const char *kEndedBySilence = "(silence)\n";

// Feeds the pieces in turn, each followed by every token it completes, and
// at the end says that nothing follows when `finish` is set.  The tokens,
// one a line.  A scanner that never asks for more aborts.  With `pauses`
// the server falls silent after every piece: a pause that does not end
// the reply must leave the tokens as they are without it.
// How a scan ended: the count of bytes fed when a pause ended the reply (0
// when none did), and the last token.
struct ScanEnd {
    size_t silence_at = 0;
    int last = 0;
    int unread_at_close = -1; // bytes not yet matched behind the last closing token
};

template <typename Ops>
std::string scan_ended(const std::vector<std::string> &pieces, bool finish, int *unread, bool pauses,
                       ScanEnd *ended) {
    typename Ops::handle *h = nullptr;
    if (Ops::init(&h) != 0 || !h)
        abort();
    size_t size = 0;
    for (const std::string &piece : pieces)
        size += piece.size();
    std::string out;
    size_t count = 0;
    bool failed = false;
    int last = 0;
    ScanEnd end;
    auto drain = [&] {
        while (!failed) {
            int token = Ops::next(h, out);
            if (token == 0)
                return;
            last = token;
            if (token == 1 || token == 3)
                end.unread_at_close = Ops::unread(h);
            out += '\n';
            failed = token < 0;
            if (++count > 2 * size + 16)
                abort();
        }
    };
    size_t fed = 0;
    for (const std::string &piece : pieces) {
        Ops::feed(h, piece.data(), static_cast<int>(piece.size()));
        fed += piece.size();
        drain();
        if (pauses && !failed) {
            size_t before = count;
            Ops::pause(h);
            drain();
            if (count != before) {
                // a closing token last that took every byte, or a failed scanner
                if (!(last == 1 || last == 3 || last < 0) || (last > 0 && Ops::unread(h) != 0))
                    abort();
                if (last > 0)
                    out += kEndedBySilence;
                end.silence_at = fed;
                end.last = last;
                if (ended)
                    *ended = end;
                Ops::destroy(h);
                return out;
            }
        }
    }
    if (finish) {
        Ops::finish(h);
        drain();
    }
    if (unread)
        *unread = Ops::unread(h);
    end.last = last;
    if (ended)
        *ended = end;
    Ops::destroy(h);
    return out;
}

template <typename Ops>
std::string scan(const std::vector<std::string> &pieces, bool finish, int *unread = nullptr, bool pauses = false) {
    return scan_ended<Ops>(pieces, finish, unread, pauses, nullptr);
}

} // namespace scanops
