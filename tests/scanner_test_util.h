// Helpers of the reply scanner tests: cutting a reply into the pieces that
// reads of the connection may bring.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavrix/error.h"
#include "tavrix/socket.h"

namespace scantest {

// Hands the chunks to a scanner in turn (feed(bytes, length)) and calls
// next() for its tokens until next() answers false: the scanner needs more
// bytes.  After the last chunk finish() says that nothing follows, and the
// tokens the scanner held back for more are read too.  A scanner that never
// asks for more fails the test instead of hanging it.
template <typename Feed, typename Next, typename Finish>
void feed_chunks(const std::vector<std::string> &chunks, Feed feed, Next next, Finish finish) {
    auto drain = [&] {
        for (int guard = 0;; guard++) {
            if (guard > 100000) {
                ADD_FAILURE() << "the scanner never asked for more bytes";
                return;
            }
            if (!next())
                break;
        }
    };
    for (const std::string &chunk : chunks) {
        feed(chunk.data(), static_cast<int>(chunk.size()));
        drain();
    }
    finish();
    drain();
}

// Every place where a read may end: anywhere at all.
inline std::vector<size_t> cut_points(const std::string &reply) {
    std::vector<size_t> cuts;
    for (size_t p = 1; p < reply.size(); p++)
        cuts.push_back(p);
    return cuts;
}

inline std::vector<std::string> split_at(const std::string &reply, const std::vector<size_t> &cuts) {
    std::vector<std::string> chunks;
    size_t from = 0;
    for (size_t cut : cuts) {
        chunks.push_back(reply.substr(from, cut - from));
        from = cut;
    }
    chunks.push_back(reply.substr(from));
    return chunks;
}

// Every way of cutting the reply to test: each single cut point, and all of
// them at once (one byte per read).
inline std::vector<std::vector<std::string>> splits(const std::string &reply) {
    std::vector<size_t> cuts = cut_points(reply);
    std::vector<std::vector<std::string>> out;
    for (size_t cut : cuts)
        out.push_back(split_at(reply, {cut}));
    out.push_back(split_at(reply, cuts));
    return out;
}

// Cuts at arbitrary places (a fixed pseudo-random sequence).
inline std::vector<std::string> random_split(const std::string &reply, uint32_t seed, size_t max_piece) {
    std::vector<size_t> cuts;
    uint32_t x = seed ? seed : 1;
    for (size_t p = 0;;) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p += 1 + x % max_piece;
        if (p >= reply.size())
            break;
        cuts.push_back(p);
    }
    return split_at(reply, cuts);
}

// Shows CR, LF and tabs in failure messages.
inline std::string visible(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// The functions of a scanner whose tokens carry one text each.
template <typename Scanner> struct TextScannerOps {
    int (*init)(Scanner **);
    int (*destroy)(Scanner *);
    int (*lex)(Scanner *, const char **);
    void (*feed)(Scanner *, const char *, int);
    void (*finish)(Scanner *);
    std::vector<int> bare; // tokens that carry no text
};

// Reads the chunks in turn and writes each token as text: "<n>" for a token
// that carries no text, "<n>:<text>" for the others (CR, LF and tabs
// shown).  The text pointer must be left alone by token 0 and the bare
// tokens, and set by the others.
template <typename Scanner> class TextTokenReader {
public:
    explicit TextTokenReader(const TextScannerOps<Scanner> &ops) : ops_(ops) { EXPECT_EQ(ops_.init(&handle_), 0); }
    ~TextTokenReader() { ops_.destroy(handle_); }
    TextTokenReader(const TextTokenReader &) = delete;
    TextTokenReader &operator=(const TextTokenReader &) = delete;

    std::vector<std::string> read(const std::vector<std::string> &chunks) {
        static const char untouched[] = "untouched";
        std::vector<std::string> out;
        auto feed = [&](const char *bytes, int length) { ops_.feed(handle_, bytes, length); };
        feed_chunks(chunks, feed, [&] {
            const char *text = untouched;
            int token = ops_.lex(handle_, &text);
            if (token == 0) {
                EXPECT_EQ(text, untouched);
                return false;
            }
            bool bare = false;
            for (int b : ops_.bare)
                bare = bare || b == token;
            if (bare) {
                EXPECT_EQ(text, untouched) << "token " << token << " has no text";
                out.push_back(std::to_string(token));
            } else {
                EXPECT_NE(text, untouched);
                out.push_back(std::to_string(token) + ":" + (text ? visible(text) : "NULL"));
            }
            return true;
        }, [&] { ops_.finish(handle_); });
        return out;
    }

    Scanner *get() { return handle_; }

private:
    TextScannerOps<Scanner> ops_;
    Scanner *handle_ = nullptr;
};

// The functions of a scanner of key and value pairs, and the size of the
// caller's key buffer.
template <typename Scanner> struct PairScannerOps {
    int (*init)(Scanner **);
    int (*destroy)(Scanner *);
    int (*lex)(Scanner *, char *, const char **, int *);
    void (*feed)(Scanner *, const char *, int);
    void (*finish)(Scanner *);
    size_t key_size;
};

// Reads the chunks in turn the way a loader does (a fresh key, value and
// flag before every call) and writes each token as text:
//   "1", "3:<text>", "4:<char>", "7:<key>=<value>/<flag>" ("NULL" for no
//   value), "14/<flag>".
template <typename Scanner> class PairTokenReader {
public:
    explicit PairTokenReader(const PairScannerOps<Scanner> &ops) : ops_(ops) { EXPECT_EQ(ops_.init(&handle_), 0); }
    ~PairTokenReader() { ops_.destroy(handle_); }
    PairTokenReader(const PairTokenReader &) = delete;
    PairTokenReader &operator=(const PairTokenReader &) = delete;

    std::vector<std::string> read(const std::vector<std::string> &chunks) {
        std::vector<std::string> out;
        auto feed = [&](const char *bytes, int length) { ops_.feed(handle_, bytes, length); };
        feed_chunks(chunks, feed, [&] {
            std::unique_ptr<char[]> key(new char[ops_.key_size]);
            key[0] = '\0';
            const char *value = untouched;
            int flag = -5;
            int token = ops_.lex(handle_, key.get(), &value, &flag);
            if (token == 0) {
                EXPECT_EQ(value, untouched);
                EXPECT_EQ(flag, -5);
                return false;
            }
            out.push_back(describe(token, key.get(), value, flag));
            return true;
        }, [&] { ops_.finish(handle_); });
        return out;
    }

    Scanner *get() { return handle_; }

private:
    static constexpr const char *untouched = "untouched";

    static std::string describe(int token, const char *key, const char *value, int flag) {
        switch (token) {
        case 1:
            EXPECT_EQ(flag, -5) << "token 1 names no flag";
            return "1";
        case 3:
        case 4:
            EXPECT_EQ(flag, -5) << "token " << token << " names no flag";
            return std::to_string(token) + ":" + visible(value);
        case 7:
            EXPECT_NE(value, untouched);
            return "7:" + std::string(key) + "=" + (value ? visible(value) : "NULL") + "/" + std::to_string(flag);
        case 14:
            EXPECT_EQ(value, untouched) << "token 14 names no value";
            return "14/" + std::to_string(flag);
        default:
            return "?" + std::to_string(token);
        }
    }

    PairScannerOps<Scanner> ops_;
    Scanner *handle_ = nullptr;
};

// A refill that the server leaves waiting gives up after the connection's
// time-out with the connection marked out of step (and the incomplete reply
// behind it); then the scanner and the connection are closed.
template <typename Scanner, typename Refill, typename Destroy>
void expect_refill_times_out(tcp_connection *conn, Scanner *s, Refill refill, Destroy destroy) {
    errors_clear();
    qor_tcp_timeout_set(conn, 100);
    EXPECT_EQ(refill(conn, s), -1);
    ASSERT_NE(errors_first(), nullptr);
    EXPECT_STREQ(errors_first()->message,
                 "Error: no reply within the time-out: the connection is out of step with the server");
    EXPECT_EQ(errors_count(), 2); // and the refill's incomplete reply
    errors_clear();
    destroy(s);
    qor_tcp_close(conn);
}

} // namespace scantest
