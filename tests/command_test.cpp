// The command builder: every way a value travels on a command line, the
// refusals, and lengths at the edge of the buffer.
#define TVX_MODULE "command_test"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_impl.h"
#include "tavrix/command.h"
#include "tavrix/error.h"

namespace {

// Follows the library's error list from errors_first() and gives each entry as "file: message",
// with an empty string for a null half. The tests compare the whole list, so a missing or surplus
// entry fails a case just as a wrong command does.
std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(std::string(e->file ? e->file : "") + ": " + (e->message ? e->message : ""));
    return out;
}

// bytes and entry together tell three outcomes apart: bytes set and entry empty is success, bytes
// empty and entry set is a refusal that is reported, and both empty is a silent failure because
// format and values do not match.
struct Case {
    const char *what;
    const char *format;
    std::vector<cmd_value> values;
    std::string bytes; // the command, or empty when refused
    std::string entry; // the refusal's entry ("" for none)
};

// Every way a value travels, and the refusals.
std::vector<Case> builder_cases() {
    // The strings are static so that pointers taken with c_str() for the rows stay valid after the
    // function returns. 255 characters and the terminating NUL fill the 256-byte buffer exactly.
    static const std::string fits(255 - 4, 'n'); // "SET " + 251 = 255 characters
    // Gives 4 + 252 = 256 characters, which leaves no room for the terminator. The entry then says
    // "needing 256", so its figure counts the characters without the NUL.
    static const std::string one_more = fits + "n";
    // Overruns the buffer on its own. In "SET %s %d %s\r\n" the total is 4 + 300 + 1 + 5 + 1 + 3 +
    // 2 = 316, the figure the entry must give.
    static const std::string long_value(300, 'v');
    // Leaves two characters of room: -7 fits, while -77 makes 256 and is refused, so a number is
    // measured with its sign and all its digits.
    static const std::string number_fits(249, 'n'); // "SET " + 249 + "-7" = 255
    // Rows with two troubles fix which one wins. A mismatch between format and values fails
    // silently even after a value too long for the buffer, and a value that cannot travel is named
    // in preference to the lack of room, so the whole format has to be walked before the size is
    // reported. For quoted values, one or three backslashes before the closing quote are refused
    // and two pass: an unpaired one would stand against the quote.
    return {
        // one word
        {"word", "UPDATE ACCOUNT NAME %s\r\n", {cmd_word("name", "jdoe")}, "UPDATE ACCOUNT NAME jdoe\r\n", ""},
        {"word with a blank", "UPDATE ACCOUNT NAME %s\r\n", {cmd_word("name", "j doe")}, "",
         "command_test: Invalid argument: name"},
        {"word with a tab", "REMOVE alias %s\r\n", {cmd_word("name", "a\tb")}, "", "command_test: Invalid argument: name"},
        {"word with a quote", "REMOVE alias %s\r\n", {cmd_word("name", "a'b")}, "",
         "command_test: Invalid argument: name"},
        {"word with a line end", "REMOVE alias %s\r\n", {cmd_word("name", "a\r\nSAVE CONFIG")}, "",
         "command_test: Invalid argument: name"},
        // quoted
        {"single quoted", "UPDATE DOMAIN NAME '%s'\r\n", {cmd_quoted("name", "a \"b\" c")},
         "UPDATE DOMAIN NAME 'a \"b\" c'\r\n", ""},
        {"double quoted", "SET greetingsText \"%s\"\r\n", {cmd_quoted("value", "it's")},
         "SET greetingsText \"it's\"\r\n", ""},
        {"its own quote", "UPDATE DOMAIN NAME '%s'\r\n", {cmd_quoted("name", "x' DONTKEEPCOPY '")}, "",
         "command_test: Invalid argument: name"},
        {"a line end", "SET greetingsText \"%s\"\r\n", {cmd_quoted("value", "a\nb")}, "",
         "command_test: Invalid argument: value"},
        {"one trailing backslash", "SET greetingsText \"%s\"\r\n", {cmd_quoted("value", "C:\\")}, "",
         "command_test: Invalid argument: value"},
        {"three trailing backslashes", "SET greetingsText \"%s\"\r\n", {cmd_quoted("value", "x\\\\\\")}, "",
         "command_test: Invalid argument: value"},
        {"two trailing backslashes", "SET greetingsText \"%s\"\r\n", {cmd_quoted("value", "C:\\\\")},
         "SET greetingsText \"C:\\\\\"\r\n", ""},
        {"backslash inside", "SET greetingsText \"%s\"\r\n", {cmd_quoted("value", "a\\b")},
         "SET greetingsText \"a\\b\"\r\n", ""},
        {"two quoted values", "CHANGE password oldPassword '%s' newPassword '%s'\r\n",
         {cmd_quoted("old_password", "o\\"), cmd_quoted("new_password", "n")}, "",
         "command_test: Invalid argument: old_password"},
        {"quoted without quotes in the format", "SET x %s\r\n", {cmd_quoted("value", "v")}, "", ""},
        // the rest of a line
        {"line with blanks", "SAVE CONFIG %s\r\n", {cmd_line("text", "before the upgrade")},
         "SAVE CONFIG before the upgrade\r\n", ""},
        {"line with a CR", "SAVE CONFIG %s\r\n", {cmd_line("text", "a\rb")}, "", "command_test: Invalid argument: text"},
        // integers
        {"integers", "ADD ActiveFilter PRIORITY %d FILTERNAME %s\r\n", {cmd_int("priority", -7), cmd_word("n", "f")},
         "ADD ActiveFilter PRIORITY -7 FILTERNAME f\r\n", ""},
        {"64-bit", "SET quota %lld\r\n", {cmd_int("quota", -9223372036854775807LL - 1)},
         "SET quota -9223372036854775808\r\n", ""},
        {"text where a number stands", "SET x %d\r\n", {cmd_word("x", "1")}, "", ""},
        // a ready command
        {"ready command", "%s", {cmd_command("command", "CONFIG POP3\r\n")}, "CONFIG POP3\r\n", ""},
        {"two commands", "%s", {cmd_command("command", "BACK\r\nSAVE CONFIG\r\n")}, "",
         "command_test: Invalid argument: command"},
        {"command ending in CR", "%s", {cmd_command("command", "BACK\r")}, "BACK\r", ""},
        {"command without its end", "%s", {cmd_command("command", "BACK")}, "BACK", ""},
        {"command ending in LF CR", "%s", {cmd_command("command", "BACK\n\r")}, "",
         "command_test: Invalid argument: command"},
        // bytes above 127 are plain bytes for every kind
        {"bytes above 127", "ADD alias %s '%s' %s\r\n",
         {cmd_word("name", "\xc3\xa9t\xc3\xa9"), cmd_quoted("q", "\xff\x80"), cmd_line("l", "\xa0 \xa0")},
         "ADD alias \xc3\xa9t\xc3\xa9 '\xff\x80' \xa0 \xa0\r\n", ""},
        // more values than the builder keeps lengths for, numbers among them
        {"eleven values", "A %s %d %s %s %s %s %s %s %s %s %s\r\n",
         {cmd_word("a", "one"), cmd_int("n", 42), cmd_word("b", "2"), cmd_word("c", "three"), cmd_word("d", "4"),
          cmd_word("e", "five5"), cmd_word("f", "6"), cmd_word("g", "seven"), cmd_word("h", "88"),
          cmd_word("i", "nine"), cmd_word("j", "ten!")},
         "A one 42 2 three 4 five5 6 seven 88 nine ten!\r\n", ""},
        {"a refused value after the eighth", "A %s %s %s %s %s %s %s %s %s\r\n",
         {cmd_word("a", "1"), cmd_word("b", "2"), cmd_word("c", "3"), cmd_word("d", "4"), cmd_word("e", "5"),
          cmd_word("f", "6"), cmd_word("g", "7"), cmd_word("h", "8"), cmd_word("i", "9 9")},
         "", "command_test: Invalid argument: i"},
        // percent signs, missing values, conversions of other sorts
        {"percent", "100%% of %s\r\n", {cmd_word("x", "it")}, "100% of it\r\n", ""},
        {"missing text", "REMOVE alias %s\r\n", {cmd_word("name", nullptr)}, "", "command_test: Invalid argument: name"},
        {"fewer values", "A %s %s\r\n", {cmd_word("a", "x")}, "", ""},
        {"more values", "A %s\r\n", {cmd_word("a", "x"), cmd_word("b", "y")}, "", ""},
        {"%n", "A %n\r\n", {}, "", ""},
        // lengths
        {"255 characters", "SET %s", {cmd_line("v", fits.c_str())}, "SET " + fits, ""},
        {"256 characters", "SET %s", {cmd_line("v", one_more.c_str())}, "",
         "command_test: Buffer too small 256 and needing 256"},
        {"a number across the end", "SET %s%d", {cmd_line("v", number_fits.c_str()), cmd_int("n", -77)}, "",
         "command_test: Buffer too small 256 and needing 256"},
        {"a number up to the end", "SET %s%d", {cmd_line("v", number_fits.c_str()), cmd_int("n", -7)},
         "SET " + number_fits + "-7", ""},
        // past the buffer, the rest is still checked and counted
        {"a value past the buffer, then one that cannot travel", "SET %s %s\r\n",
         {cmd_line("v", long_value.c_str()), cmd_word("w", "a b")}, "", "command_test: Invalid argument: w"},
        {"a value past the buffer, then more", "SET %s %d %s\r\n",
         {cmd_line("v", long_value.c_str()), cmd_int("n", 12345), cmd_word("w", "xyz")}, "",
         "command_test: Buffer too small 256 and needing 316"},
        {"a value past the buffer, then a mismatch", "SET %s %d\r\n",
         {cmd_line("v", long_value.c_str()), cmd_word("w", "1")}, "", ""},
        // formats without values; line ends the builder leaves to the exchange
        {"no values", "NOOP\r\n", {}, "NOOP\r\n", ""},
        {"only a percent", "%%", {}, "%", ""},
        {"a line end inside the format", "BACK\r\nSAVE %s\r\n", {cmd_word("w", "x")}, "BACK\r\nSAVE x\r\n", ""},
        {"a ready command with text behind", "%s\r\n", {cmd_command("command", "BACK\r\n")}, "BACK\r\n\r\n", ""},
    };
}

// Each case through both builders: cmd_build, and the one walk of a
// command sent at once, which gives the same command and the same refusal
// (leaving the buffer as it may) and tells whether CR and LF stand only at
// the command's end.
TEST(CommandBuilder, ValuesTravelByTheirKind) {
    for (const Case &c : builder_cases()) {
        SCOPED_TRACE(c.what);
        for (bool one_walk : {false, true}) {
            SCOPED_TRACE(one_walk ? "one walk" : "cmd_build");
            errors_clear();
            char buf[CMD_COMMAND_SIZE];
            // A sentinel for the refusals: none of the commands in the table begins with Z, so a Z
            // still in place shows that cmd_build put nothing at the start of the buffer.
            memset(buf, 'Z', sizeof buf);
            bool one_line = false;
            long long n = one_walk ? cmd_build_line_at("command_test", __LINE__, buf, sizeof buf, c.format,
                                                       c.values.data(), c.values.size(), &one_line)
                                   : cmd_build(buf, sizeof buf, c.format, c.values.data(), c.values.size());
            if (c.bytes.empty()) {
                EXPECT_EQ(n, -1);
                if (!one_walk) {
                    EXPECT_EQ(buf[0], 'Z'); // nothing written
                }
            } else {
                // Stops the test on a wrong length, since n is used next as a size and an index:
                // -1 turned into size_t would be a huge length.
                ASSERT_EQ(n, (long long)c.bytes.size());
                EXPECT_EQ(std::string(buf, size_t(n)), c.bytes);
                // At the limit of 255 characters this is buf[255], the last byte of the buffer.
                EXPECT_EQ(buf[n], '\0');
                if (one_walk) {
                    // cmd_fits judges the finished command as it would a ready one, which serves
                    // as the yardstick for the flag. "BACK\r\nSAVE x\r\n" builds without complaint
                    // but must leave one_line false, because a line end stands in its middle.
                    EXPECT_EQ(one_line, cmd_fits(CMD_COMMAND, 0, c.bytes.c_str()) == 1);
                }
            }
            // Checked after success too, where the list must be empty. The choice of vector
            // matters: one holding an empty string would not equal an empty one.
            EXPECT_EQ(entries(), c.entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.entry});
        }
    }
    errors_clear();
}

// The printf-style values: each takes the kind its place in the format
// gives it, and a format that does not match its values fails without an
// entry even behind a value that cannot travel.
TEST(CommandBuilder, PrintfValuesTravelAsTheFormatSays) {
    // The caller of this builder names no kinds; the format decides. A %s inside quotes is quoted
    // text, a %s that is the whole format is a ready command, and otherwise it is the rest of a
    // line.
    struct PrintfCase {
        const char *what;
        const char *format;
        // Texts and numbers come in separate arrays, each used up in its own order. "SET %s %lld%%
        // %d\r\n" takes "q" from here, then 1 << 40 and -5 from numbers.
        std::vector<const char *> texts;
        std::vector<long long> numbers;
        std::string bytes; // the command, or empty when refused
        std::string entry; // "" for none
        bool one_line;
    };
    const std::string long_value(300, 'v');
    const std::string too_long(254, 'x'); // + CR LF = 256
    const char *const v = "Invalid argument: value";
    // Unlike cmd_build, this builder accepts values left over, but a missing value, a conversion
    // such as %x or a ninth conversion fails without an entry. That silence wins over a refused
    // value earlier in the format, so the walk has to reach the end before the value may be
    // reported. A refused value in turn wins over the lack of room, as the row with 300 characters
    // and then "x\ny" shows.
    const std::vector<PrintfCase> cases = {
        {"rest of a line", "SET x %s\r\n", {"a b"}, {}, "SET x a b\r\n", "", true},
        {"rest of a line with a line end", "SET x %s\r\n", {"a\r\nB"}, {}, "", v, false},
        {"rest of a line with a CR", "%s\r\n", {"BACK\r"}, {}, "", v, false},
        {"quoted", "SET x '%s'\r\n", {"a \"b\""}, {}, "SET x 'a \"b\"'\r\n", "", true},
        {"quoted with its quote", "SET x '%s'\r\n", {"it's"}, {}, "", v, false},
        {"quoted with a line end", "SET x \"%s\"\r\n", {"a\nb"}, {}, "", v, false},
        {"quoted, a trailing backslash", "SET x \"%s\"\r\n", {"C:\\"}, {}, "", v, false},
        {"ready command", "%s", {"CONFIG\r\n"}, {}, "CONFIG\r\n", "", true},
        {"two commands", "%s", {"BACK\r\nSAVE\r\n"}, {}, "", v, false},
        {"numbers and percent", "SET %s %lld%% %d\r\n", {"q"}, {1LL << 40, -5}, "SET q 1099511627776% -5\r\n",
         "", true},
        {"values left over", "NOOP\r\n", {"x", "y"}, {3}, "NOOP\r\n", "", true},
        {"a line end inside the format", "BACK\r\nSET %s\r\n", {"x"}, {}, "BACK\r\nSET x\r\n", "", false},
        {"eight conversions", "%s%s%s%s%s%s%s%s", {"a", "b", "c", "d", "e", "f", "g", "h"}, {}, "abcdefgh", "", true},
        {"nine conversions", "%s%s%s%s%s%s%s%s%s", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {}, "", "", false},
        {"nine conversions behind a refused value", "'%s' %s%s%s%s%s%s%s%s",
         {"'", "b", "c", "d", "e", "f", "g", "h", "i"}, {}, "", "", false},
        {"a missing text behind a refused value", "'%s' %s\r\n", {"it's", nullptr}, {}, "", "", false},
        {"a missing number behind a refused value", "'%s' %d\r\n", {"it's"}, {}, "", "", false},
        {"a conversion of another sort behind a refused value", "'%s' %x\r\n", {"it's"}, {}, "", "", false},
        {"a long value, then one that cannot travel", "%s %s\r\n", {long_value.c_str(), "x\ny"}, {}, "", v, false},
        {"256 characters", "%s\r\n", {too_long.c_str()}, {}, "", "Buffer too small 256 and needing 256", false},
    };
    for (const PrintfCase &c : cases) {
        SCOPED_TRACE(c.what);
        errors_clear();
        // Built from bare pointers into the row's vectors, which therefore have to outlive the
        // build. The counts let the builder notice that a text or number is missing.
        const cmd_printf values{c.texts.data(), c.texts.size(), c.numbers.data(), c.numbers.size()};
        char buf[CMD_COMMAND_SIZE];
        bool one_line = false;
        long long n = cmd_build_printf_at("command_test", __LINE__, buf, sizeof buf, c.format, &values, &one_line);
        if (c.bytes.empty()) {
            EXPECT_EQ(n, -1);
        } else {
            ASSERT_EQ(n, (long long)c.bytes.size());
            EXPECT_EQ(std::string(buf, size_t(n) + 1), c.bytes + '\0');
            EXPECT_EQ(one_line, c.one_line);
        }
        EXPECT_EQ(entries(), c.entry.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"command_test: " + c.entry});
    }
    errors_clear();
}

// A value far longer than any buffer is measured in size_t and refused
// before a byte is written; the entry's figure saturates.
TEST(CommandBuilder, LongValuesAreRefusedBeforeWriting) {
    // 1048576 letters and the 23 characters around them, "UPDATE DOMAIN NAME '" with 20 and
    // "'\r\n" with 3, make the 1048599 that the entry reports.
    const std::string huge(1u << 20, 'a');
    char buf[CMD_COMMAND_SIZE] = "untouched";
    const cmd_value v = cmd_quoted("name", huge.c_str());
    errors_clear();
    EXPECT_EQ(cmd_build(buf, sizeof buf, "UPDATE DOMAIN NAME '%s'\r\n", &v, 1), -1);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(entries(), std::vector<std::string>{"command_test: Buffer too small 256 and needing 1048599"});
    errors_clear();
}

// The multi-line body and the kinds the printf-style interface reads.
TEST(CommandBuilder, BodiesAndFormatKinds) {
    // A body may use LF or CR LF as line ends, but a CR without an LF behind it is refused. So is
    // a line of exactly two dots, under either line end or at the end of the text; a lone dot,
    // "..x" and "x.." pass.
    struct Body {
        const char *text;
        int fits;
    } bodies[] = {
        {"", 1}, {"one", 1}, {".", 1}, {"a\r\n.\r\nb", 1}, {"a\n.\nb", 1}, {"..x\r\nx..", 1}, {"a\r\n", 1},
        {"..", 0}, {"a\r\n..", 0}, {"a\n..\nb", 0}, {"a\rb", 0}, {"a\r", 0}, {"\r\n..\r\n", 0},
    };
    for (const Body &b : bodies)
        EXPECT_EQ(cmd_body_fits(b.text), b.fits) << b.text;
    EXPECT_EQ(cmd_body_fits(nullptr), 0);

    struct Kinds {
        const char *format;
        // The letters are the values of cmd_kind themselves, so the loop below can append them
        // with a plain cast. The kind depends on the surroundings: "%s" alone is c, "%s\r\n" is l,
        // and an opening ' closed by " does not make a q.
        std::string kinds; // one letter per conversion; "-" for a bad format
    } formats[] = {
        {"SET %s \"%s\"\r\n", "lq"},
        {"UPDATE DOMAIN NAME '%s'\r\n", "q"},
        {"%s", "c"},
        {"%s\r\n", "l"},
        {"A %d %lld %s%%\r\n", "iil"},
        {"'%s\"", "l"},
        {"A %x", "-"},
    };
    for (const Kinds &k : formats) {
        cmd_kind kinds[8];
        int n = cmd_format_kinds(k.format, kinds, 8);
        std::string got = n < 0 ? "-" : "";
        for (int i = 0; i < n; ++i)
            got += char(kinds[i]);
        EXPECT_EQ(got, k.kinds) << k.format;
    }
}

} // namespace
