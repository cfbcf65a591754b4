// A domain's storages: the two listings read into entries, figures that
// saturate, locations with any printable character, the rows that fail the
// load, and the version gate.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fake/model_domain.h"
#include "fake/model_storages.h"
#include "model_session_support.h"
#include "scanner_ops.h"
#include "tavrix/domain.h"
#include "tavrix/error.h"
#include "tavrix/storages.h"

using support::Session;

namespace {

// A plain copy of one storage entry. The strings are copied, so rows can be compared after the
// list is gone.
struct Row {
    std::string id, location;
    int max_size, max_count, total, used;
    bool operator==(const Row &o) const {
        return id == o.id && location == o.location && max_size == o.max_size && max_count == o.max_count &&
               total == o.total && used == o.used;
    }
};

// Must stay in the namespace of Row: gtest finds it there by argument-dependent lookup and prints
// the fields when a comparison fails.
void PrintTo(const Row &r, std::ostream *os) {
    *os << r.id << " " << r.location << " " << r.max_size << " " << r.max_count << " " << r.total << " " << r.used;
}

// Walks a loaded list in order. The iterator is separate from the list: it is destroyed here, the
// list stays with the caller.
std::vector<Row> rows(domain_storages *list) {
    std::vector<Row> out;
    domain_storage_iterator *it = domain_storage_iterator_begin(list);
    for (; domain_storage_iterator_has_value(it); domain_storage_iterator_next(it)) {
        domain_storage *e = domain_storage_iterator_value(it);
        // Filled by position, so the getters must follow the order of Row's members; total comes
        // before used, and swapping two figures would still compile.
        out.push_back({domain_storage_usid_get(e), domain_storage_location_get(e), domain_storage_max_file_size_get(e),
                       domain_storage_max_file_count_get(e), domain_storage_total_get(e), domain_storage_used_get(e)});
    }
    domain_storage_iterator_destroy(it);
    return out;
}

} // namespace

// Replies of the model: what the load reads, what fails it, exact bytes.
TEST(Storages, LoadFromTheModel) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> storages; // id, "PATH figures..."
        std::vector<Row> expected;
        bool fails;
    };
    // 2147483648 is INT_MAX + 1 and 4294967297 is 2^32 + 1. Cut to 32 bits the second would read
    // 1; both must read INT_MAX. "k10" costs only its own figure, which reads 0, while "-1" or a
    // lower-case identifier fails the whole load.
    const std::vector<Case> cases = {
        {"an empty domain", {}, {}, false},
        {"figures above 2^31 saturate",
         {{"0A1B-2C3D", "/var/store/ 10 0 2147483648 4294967297"}, {"FF-01", "/var/x.y-z/ 1 2 3 4"}},
         {{"0A1B-2C3D", "/var/store/", 10, 0, INT_MAX, INT_MAX}, {"FF-01", "/var/x.y-z/", 1, 2, 3, 4}},
         false},
        {"a figure that begins with a letter reads 0", {{"AB-CD", "/s/ k10 1 1 1"}}, {{"AB-CD", "/s/", 0, 1, 1, 1}},
         false},
        {"a lower-case identifier", {{"ab-cd", "/s/ 1 1 1 1"}}, {}, true},
        {"a negative figure", {{"AB-CD", "/s/ -1 1 1 1"}}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so storages of one case cannot appear in the next.
        support::ModelSession f("7.4.1 build 1234", {fake::install_domain, fake::install_storages});
        ASSERT_TRUE(f.s);
        for (const auto &st : c.storages)
            f.model.context("domain:example.com/storages").items.push_back({st.first, st.second, false});
        fake::Model &model = f.model;
        const Session &s = f.s;
        domain *d = session_update_domain(s.get(), "example.com");
        ASSERT_NE(d, nullptr);
        // Remembers how much was received while logging in and loading the domain, so the
        // comparison below sees the storage commands alone.
        size_t at = model.received().size();
        domain_storages *got = domain_storages_get(d, s.get());
        if (c.fails) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr) << ::testing::PrintToString(support::error_messages());
            EXPECT_EQ(rows(got), c.expected);
            EXPECT_EQ(model.received().substr(at), "LIST storages\r\nSHOW StorageInformation\r\n");
        }
        // Called in both outcomes: a failed load left NULL, for which the destroy answers -1.
        EXPECT_EQ(domain_storages_destroy(got), c.fails ? -1 : 0);
        domain_destroy(d);
    }
}

// A figures row: the path reaches the row's last separator (blanks and
// words before it belong to it, a tab or a line end ends it), the words
// after it are cells one each, and a character out of place ends the
// figures.
TEST(Storages, FiguresRowsSplitAtThePathsLastSeparator) {
    const std::string columns = "Storage Max. file size Max. file count Total Used Expandable\r\n";
    const std::string ok = "+OK: done\r\n<domain#> ";
    // tokens is the scanner's expected output, a line "number|text" per token. The closing "1"
    // line is the same for every case and is added at the comparison.
    struct Case {
        const char *name, *rows, *tokens;
    };
    // In "/var/a b/ 10" the last separator follows "b", so the blank is part of the path. In "/a/
    // 12 x/ 5" even the 12 is, since a separator still comes after it; in "/a/b 5" the path stops
    // at "/a/" and "b" is a cell.
    const std::vector<Case> cases = {
        {"path and figures", "/var/a b/ 10 0 4294967296 1 yes\r\n",
         "8|/var/a b/\n8|10\n8|0\n8|4294967296\n8|1\n8|yes\n"},
        {"separators after blanks and words", "/a/ 12 x/ 5\t yes \r\n", "8|/a/ 12 x/\n8|5\n8|yes\n"},
        {"a word right after the separator", "/a/b 5\r\n", "8|/a/\n8|b\n8|5\n"},
        {"a tab ends the path", "C:\\x\\\t7/y/ 1\r\n", "8|C:\\x\\\n8|7\n8|/y/\n8|1\n"},
        {"either separator may be the last", "C:/a\\b/c\\ 5\r\n/d\\e/ 6\r\n/f\\/\\ 7\r\n",
         "8|C:/a\\b/c\\\n8|5\n8|/d\\e/\n8|6\n8|/f\\/\\\n8|7\n"},
        {"rows in a row", "/a/ 1\r\n/b/\r\nC:/ 2 3\r\n", "8|/a/\n8|1\n8|/b/\n8|C:/\n8|2\n8|3\n"},
        {"out of place after the words", "/a/ 5 $ 6\r\n", "8|/a/\n8|5\n4|$\n4|6\n"},
        {"a slash alone is no path", "/ 5\r\n", "4|/\n4|5\n"},
    };
    for (const Case &c : cases) {
        std::string reply = columns + c.rows + ok;
        EXPECT_EQ(scanops::scan<scanops::Storage>({reply}, false), c.tokens + std::string("1\n")) << c.name;
        // The same reply in pieces of one byte. The end of a path is known only from what follows
        // it, so the scanner must carry its state over a break at any place and give the same
        // tokens.
        std::vector<std::string> bytes;
        for (char ch : reply)
            bytes.push_back(std::string(1, ch));
        EXPECT_EQ(scanops::scan<scanops::Storage>(bytes, false), c.tokens + std::string("1\n")) << c.name << ", byte by byte";
    }
}

// Scripted replies the model does not make: a location without "file://"
// or '?', a path no row listed, a refused command.
TEST(Storages, RowsThatFailTheLoad) {
    const std::string prompt = "<domain#> ";
    const std::string list_title = "The list of storages registered to QUOREL:\r\n";
    const std::string columns = "Storage Max. file size Max. file count Total Used Expandable\r\n";
    struct Case {
        const char *name;
        std::string list, info; // info empty: not asked
        const char *error;      // "" when no entry is made
    };
    // The first two rows fail while the list is read, so no second command is expected. In the
    // third both replies can be read, but "/b/" matches no listed location.
    const std::vector<Case> cases = {
        {"no file://", list_title + "AB-CD (/var/s/?x)\r\n" + fake::ok(prompt), "", ""},
        {"no ?", list_title + "AB-CD (file:///var/s/)\r\n" + fake::ok(prompt), "", ""},
        {"an unlisted path", list_title + "AB-CD (file:///a/?x)\r\n" + fake::ok(prompt),
         columns + "/b/ 1 2 3 4 yes\r\n" + fake::ok(prompt), ""},
        {"refused", fake::err("Not allowed", prompt), "", "Not allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Script script;
        // The domain is entered but not shown: the load is called directly with a chain, without a
        // domain record.
        script.login().expect("UPDATE DOMAIN NAME 'example.com'\r\n").send(fake::ok(prompt))
            .expect("LIST storages\r\n").send(c.list);
        if (!c.info.empty())
            script.expect("SHOW StorageInformation\r\n").send(c.info);
        fake::Server server;
        server.play(script);
        Session s = support::open(server);
        ASSERT_TRUE(s);
        // Released from its owner, so the test destroys it itself at the end of the pass; the
        // failed load leaves it with the caller.
        context_list *chain = support::chain({support::ctx::domain}).release();
        errors_clear();
        EXPECT_EQ(domain_storages_load(s.get(), chain), nullptr);
        // A reply that does not fit fails without a word, so there the count must be exactly 0; a
        // refusal passes on the server's text.
        if (*c.error) {
            EXPECT_TRUE(support::errors_mention(c.error));
        } else {
            EXPECT_EQ(errors_count(), 0) << ::testing::PrintToString(support::error_messages());
        }
        context_list_destroy(chain);
    }
}

// Version 4 gets NULL without an entry and without traffic; a missing
// entry reads 0 with an entry.
TEST(Storages, GateAndMissingArguments) {
    // The same model as in the load test, under an older version: the version alone makes the
    // getter answer NULL.
    support::ModelSession f("4.1.0 build 1", {fake::install_domain, fake::install_storages});
    ASSERT_TRUE(f.s);
    fake::Model &model = f.model;
    const Session &s = f.s;
    domain *d = session_update_domain(s.get(), "example.com");
    ASSERT_NE(d, nullptr);
    size_t at = model.received().size();
    errors_clear();
    EXPECT_EQ(domain_storages_get(d, s.get()), nullptr);
    EXPECT_EQ(errors_count(), 0);
    EXPECT_EQ(model.received().size(), at);
    // Each check follows its own call at once. "domain_storage" is also part of "domain_storages",
    // so checking both at the end would let the second entry satisfy the first check.
    EXPECT_EQ(domain_storage_total_get(nullptr), 0);
    EXPECT_TRUE(support::errors_mention("domain_storage"));
    EXPECT_EQ(domain_storage_iterator_begin(nullptr), nullptr);
    EXPECT_TRUE(support::errors_mention("domain_storages"));
    domain_destroy(d);
}
