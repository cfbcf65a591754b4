// Typed settings: kinds, marks, conversion of SHOW text and the SET/ESET
// commands on the wire.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "protocol/field_impl.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

namespace {

// The whole text recorded after "field: " when a setter is used on a disabled field. The key
// maxThreads is part of it, so a test that compares against it must give its field exactly that
// key.
const char kDisabled[] = "Field 'maxThreads' is disabled for the current object. This might be because you are "
                         "trying to use a function/field that does not comply with your Quorel server";

// Copies the error list into strings of the form "file: message", in list order, so tests can
// compare count, order and wording in one step. A null part becomes "?" because building a
// std::string from a null pointer is undefined. The copies stay valid after errors_clear.
std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(std::string(e->file ? e->file : "?") + ": " + (e->message ? e->message : "?"));
    return out;
}

using Entries = std::vector<std::string>;

// The error list outlives a single test, so it is emptied on both sides: entries left by earlier
// work would break the exact comparisons made here. TearDown gives up the string of f_ before
// clearing. Setting a string to null succeeds on disabled and number fields too, so a test may
// leave f_ as any of these kinds.
class FieldTest : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override {
        field_string_set(&f_, nullptr);
        errors_clear();
    }
    // Value-initialised: flag word 0, no key and a zero value. A flag word of 0 is what the tests
    // call a disabled field, so f_ counts as disabled until an initialiser has run on it.
    field f_{};
};

// ---------------------------------------------------------------- kinds

struct InitCase {
    const char *name;
    int (*init)(field *, const char *);
    // The kind bits alone. The test adds the top bit 0x80000000, which marks an initialised field,
    // so "str_no_save" with 0x22 is expected to read 0x80000022.
    unsigned flags;
};

// The flag words are compared whole, so a stray bit fails as surely as an absent one. The kinds
// combine bits: 0x20 is added for the variants that are not saved (0x2 becomes 0x22, 0x4 becomes
// 0x24, 0x8 becomes 0x28), and a list is a string with 0x800 added.
TEST_F(FieldTest, InitialisersSetTheKindFlagWord) {
    const InitCase cases[] = {
        {"str", field_init_str, 0x2},         {"str_no_save", field_init_str_no_save, 0x22},
        {"str_list", field_init_str_list, 0x802}, {"int", field_init_int, 0x4},
        {"int_no_save", field_init_int_no_save, 0x24}, {"bool", field_init_bool, 0x8},
        {"bool_no_save", field_init_bool_no_save, 0x28}, {"ll", field_init_ll, 0x100},
        {"services", field_init_services, 0x40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new field for each row, since an initialised one refuses another initialiser and keeps
        // its first key.
        field f{};
        ASSERT_EQ(c.init(&f, "someKey"), 0);
        EXPECT_EQ(f.flags, c.flags | 0x80000000u);
        EXPECT_STREQ(field_name_get(&f), "someKey");
        EXPECT_EQ(field_is_uninited(&f), 0);
        EXPECT_EQ(f.value.ll, 0); // the value is not touched
        // A second initialisation is refused.
        EXPECT_EQ(c.init(&f, "other"), -1);
        EXPECT_STREQ(field_name_get(&f), "someKey");
    }
    field t{};
    ASSERT_EQ(field_init_null(&t), 0);
    EXPECT_EQ(t.flags, 0x10u | 0x80000000u);
    EXPECT_STREQ(t.key, "null_field");
    // One entry per row comes from the refused second initialisation. The terminator set up just
    // before adds none, so the count equals the number of rows.
    EXPECT_EQ(entries().size(), std::size(cases));
}

TEST_F(FieldTest, InitialiserArgumentsAreChecked) {
    EXPECT_EQ(field_init_str(nullptr, "k"), -1);
    EXPECT_EQ(field_init_str(&f_, nullptr), -1);
    // The refused initialiser left the flag word at 0, so the field still counts as disabled and
    // can be initialised later. The four entries below follow the order of the calls; reading the
    // name of a field without a key is recorded against the field, not against the name.
    EXPECT_EQ(f_.flags, 0u);
    EXPECT_EQ(field_name_set(nullptr, "k"), -1);
    EXPECT_EQ(field_name_get(&f_), nullptr); // no key yet
    EXPECT_EQ(entries(), (Entries{"field: Invalid argument: field", "field: Invalid argument: name",
                                  "field: Invalid argument: field", "field: Invalid argument: field"}));
}

TEST_F(FieldTest, KindTests) {
    struct Case {
        int (*init)(field *, const char *);
        // Expected answers, one column per question, compared as zero or non-zero since the
        // functions may return the masked bit itself. A list also counts as a string, and a
        // boolean also counts as an integer, which is why the integer getter and setter work on
        // booleans.
        int string, integer, boolean, ll, services, list, no_save;
    };
    const Case cases[] = {
        {field_init_str, 1, 0, 0, 0, 0, 0, 0},      {field_init_str_list, 1, 0, 0, 0, 0, 1, 0},
        {field_init_str_no_save, 1, 0, 0, 0, 0, 0, 1}, {field_init_int, 0, 1, 0, 0, 0, 0, 0},
        {field_init_bool, 0, 1, 1, 0, 0, 0, 0},     {field_init_bool_no_save, 0, 1, 1, 0, 0, 0, 1},
        {field_init_ll, 0, 0, 0, 1, 0, 0, 0},       {field_init_services, 0, 0, 0, 0, 1, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        field f{};
        c.init(&f, "k");
        EXPECT_EQ(field_is_string(&f) != 0, c.string != 0);
        EXPECT_EQ(field_is_integer(&f) != 0, c.integer != 0);
        EXPECT_EQ(field_is_bool(&f) != 0, c.boolean != 0);
        EXPECT_EQ(field_is_ll(&f) != 0, c.ll != 0);
        EXPECT_EQ(field_is_services(&f) != 0, c.services != 0);
        EXPECT_EQ(field_is_list(&f) != 0, c.list != 0);
        EXPECT_EQ(field_is_no_save(&f) != 0, c.no_save != 0);
        EXPECT_EQ(field_is_dirty(&f), 0);
    }
    // A NULL field is of no kind and carries no mark; nothing is recorded.
    EXPECT_EQ(field_is_string(nullptr), 0);
    EXPECT_EQ(field_is_dirty(nullptr), 0);
    // A null field answers 1 here and 0 to the other questions: it counts as not initialised. The
    // two mark operations below also return 0 for it, unlike field_set_inherited, which gives -1
    // and an entry for null.
    EXPECT_EQ(field_is_uninited(nullptr), 1);
    EXPECT_EQ(field_set_is_dirty(nullptr), 0);
    EXPECT_EQ(field_reset_is_dirty(nullptr), 0);
    EXPECT_TRUE(entries().empty());
}

// ---------------------------------------------------------------- marks

TEST_F(FieldTest, MarkOperationsSetAndClearTheirBits) {
    // Each mark is one bit of the flag word with its own pair of functions. Starting from an
    // initialised string, 0x80000002, setting "eset" must give exactly 0x80000202, and clearing it
    // must give 0x80000002 back, so no operation may disturb the kind or another mark.
    struct Case {
        const char *name;
        int (*set)(field *);
        int (*clear)(field *);
        unsigned bit;
    };
    const Case cases[] = {
        {"inherited", field_set_inherited, field_reset_inherited, 0x80},
        {"reset", field_perform_reset, field_reset_performed_reset, 0x400},
        {"eset", field_set_eset, field_reset_eset, 0x200},
        {"dirty", field_set_is_dirty, field_reset_is_dirty, 0x1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        field f{};
        field_init_str(&f, "k");
        EXPECT_EQ(c.set(&f), 0);
        EXPECT_EQ(f.flags, 0x80000002u | c.bit);
        EXPECT_EQ(c.clear(&f), 0);
        EXPECT_EQ(f.flags, 0x80000002u);

        // A disabled field keeps its flag word 0.
        field d{};
        // A name alone gives the field a key but no kind, so its flag word stays 0. If a mark
        // could be set here, the field would stop looking disabled to code that tests for a zero
        // flag word.
        field_name_set(&d, "k");
        c.set(&d);
        EXPECT_EQ(d.flags, 0u);
    }
    EXPECT_TRUE(entries().empty()); // the disabled cases fail without an entry

    field f{};
    field_init_int(&f, "k");
    // These three questions answer exactly 0 or 1 on an initialised field and -1 on a disabled or
    // null one. Asking about a disabled field leaves an entry, whereas trying to mark one, as in
    // the loop above, fails silently. The three entries expected below come from one null setter
    // and two questions.
    EXPECT_EQ(field_is_inherited(&f), 0);
    field_set_inherited(&f);
    EXPECT_EQ(field_is_inherited(&f), 1);
    EXPECT_EQ(field_is_reseted(&f), 0);
    field_perform_reset(&f);
    EXPECT_EQ(field_is_reseted(&f), 1);
    EXPECT_EQ(field_is_eset(&f), 0);

    EXPECT_EQ(field_set_inherited(nullptr), -1);
    field disabled{};
    EXPECT_EQ(field_is_inherited(&disabled), -1);
    EXPECT_EQ(field_is_eset(nullptr), -1);
    EXPECT_EQ(entries(), (Entries{"field: Invalid argument: field", "field: Invalid argument: field",
                                  "field: Invalid argument: field"}));
}

// The range is half open, so a record can pass the address of its terminator as the end. With only
// fs[2] changed, the range from 0 to 3 is dirty, the range from 0 to 2 is not, and an empty range
// that begins at the dirty field is not either.
TEST_F(FieldTest, FieldsAreDirtyLooksAtTheRangeOnly) {
    field fs[4]{};
    field_init_int(&fs[0], "a");
    field_init_int(&fs[1], "b");
    field_init_int(&fs[2], "c");
    field_init_null(&fs[3]);
    EXPECT_EQ(fields_are_dirty(&fs[0], &fs[3]), 0);
    field_integer_set(&fs[2], 7);
    EXPECT_EQ(fields_are_dirty(&fs[0], &fs[3]), 1);
    EXPECT_EQ(fields_are_dirty(&fs[0], &fs[2]), 0); // the end is excluded
    EXPECT_EQ(fields_are_dirty(&fs[2], &fs[2]), 0);
}

// ---------------------------------------------------------------- values

TEST_F(FieldTest, StringSetCopiesAndMarksOnlyRealChanges) {
    field_init_str(&f_, "name");
    // A local array rather than a literal, so the pointer comparison below proves that the field
    // made its own copy.
    char text[] = "alpha";
    ASSERT_EQ(field_string_set(&f_, text), 0);
    EXPECT_NE(field_string_get(&f_), text); // an owned copy
    EXPECT_STREQ(field_string_get(&f_), "alpha");
    EXPECT_TRUE(field_is_dirty(&f_));

    // The mark is cleared by hand before each check, since setting a value only ever adds it. The
    // next two calls must recognise equal content, including the field's own pointer passed back
    // to it, which must not be freed while it is being read.
    field_reset_is_dirty(&f_);
    EXPECT_EQ(field_string_set(&f_, "alpha"), 0); // equal text
    EXPECT_EQ(field_string_set(&f_, field_string_get(&f_)), 0); // same pointer
    EXPECT_FALSE(field_is_dirty(&f_));

    // Changed and set back: the mark is not recomputed.
    field_string_set(&f_, "beta");
    field_string_set(&f_, "alpha");
    EXPECT_TRUE(field_is_dirty(&f_));

    field_reset_is_dirty(&f_);
    EXPECT_EQ(field_string_set(&f_, nullptr), 0);
    EXPECT_EQ(field_string_get(&f_), nullptr);
    EXPECT_TRUE(field_is_dirty(&f_));
    field_reset_is_dirty(&f_);
    EXPECT_EQ(field_string_set(&f_, nullptr), 0); // both absent
    EXPECT_FALSE(field_is_dirty(&f_));
    EXPECT_TRUE(entries().empty());
}

// A changed value takes the old one's bytes when it needs no more of them
// (and at least half); a value taken from the held one itself is moved, not
// copied over itself.  Every step marks the change (ASan sees the bytes).
TEST_F(FieldTest, StringSetReusesTheHeldBytes) {
    // The steps build on each other: each one changes what the step before left in the field, so
    // reordering the rows changes which lengths meet. In the last row the tail from offset 10 of a
    // 20-character value needs 11 of the 21 held bytes, terminator included, so it is just long
    // enough to be moved within them.
    field_init_str(&f_, "name");
    const struct {
        const char *text; // nullptr: the held value from `from` on
        // Used only when text is null. It must not exceed the length of the value held at that
        // moment, as it is added to the pointer the field returns.
        int from;
        const char *expected;
    } steps[] = {
        {"abcdefgh", 0, "abcdefgh"},
        {"ABCDEFGH", 0, "ABCDEFGH"},           // as long
        {"wxyz", 0, "wxyz"},                   // half as long
        {nullptr, 1, "xyz"},                   // its own end
        {"a longer value than before", 0, "a longer value than before"},
        {"q", 0, "q"},                         // far shorter: a new copy
        {"", 0, ""},
        {"0123456789abcdef0123", 0, "0123456789abcdef0123"},
        {"0123456789abcdef0124", 0, "0123456789abcdef0124"}, // differs after 16 bytes
        {nullptr, 10, "abcdef0124"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.expected);
        field_reset_is_dirty(&f_);
        // For a null text the argument points into the field's own bytes. The field has to finish
        // with that source before it releases or overwrites the buffer, which is why the tail
        // "xyz" of "wxyz" is a case of its own.
        ASSERT_EQ(field_string_set(&f_, step.text ? step.text : field_string_get(&f_) + step.from), 0);
        EXPECT_STREQ(field_string_get(&f_), step.expected);
        EXPECT_TRUE(field_is_dirty(&f_));
    }
    EXPECT_TRUE(entries().empty());
}

// The set-time check of a string field measures its whole SET once; later
// values under the same key are checked and counted alone.  Every value
// gets the answer and the entry a field checking it first would give, and
// a field that changes its key, or a check under another key, measures
// again.
TEST_F(FieldTest, SetCheckAnswersAlikeOnceItsCommandIsKnown) {
    struct Kind {
        const char *what;
        std::function<void(field *)> init;
        // Worked for the key k: SET, two blanks, the key, two quotes and the line end take 10
        // bytes, leaving 245 of 255. Without quotes it is 8, leaving 247. The key services has
        // seven more letters and goes unquoted, so 15 bytes leave 240.
        int room; // the longest value whose SET fits 255 bytes
    } kinds[] = {
        {"quoted", [](field *f) { field_init_str(f, "k"); }, 245},         // SET k "v"\r\n
        {"list", [](field *f) { field_init_str_list(f, "k"); }, 247},      // SET k v\r\n
        {"services key", [](field *f) { field_init_str(f, "services"); }, 240},
    };
    const std::string name = "t: Invalid argument: value";
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        // Taken from the label in the table, so renaming the "quoted" row would switch it to the
        // unquoted expectations. Lists and strings keyed services share one set of rules.
        bool quoted = std::string(k.what) == "quoted";
        // One trailing backslash is refused in a quoted value, where it would stand directly
        // before the closing quote; a doubled one passes. A single quote passes only inside double
        // quotes. The number after "needing" is the length of the whole command: 300 characters in
        // a quoted value give 310, and 256 is already one too many for a buffer of 256 that also
        // holds the terminator.
        const struct {
            std::string value;
            int fits;
            std::string entry;
        } values[] = {
            {"de", 1, ""},
            {"", 1, ""}, // an unquoted empty value goes as ""
            {std::string(size_t(k.room), 'v'), 1, ""},
            {std::string(size_t(k.room) + 1, 'v'), 0,
             "t: Buffer too small 256 and needing 256"},
            {std::string(300, 'v'), 0, "t: Buffer too small 256 and needing " + std::to_string(300 + 255 - k.room)},
            {"a\"b", 0, name}, // a quote would start a quoted word of a list
            {"C:\\", quoted ? 0 : 1, quoted ? name : ""},
            {"C:\\\\", 1, ""},
            {"it's \xc3\xa9t\xc3\xa9\t ok", quoted ? 1 : 0, quoted ? "" : name},
            {"(\xc3\xa9t\xc3\xa9\t ok) C:\\", quoted ? 0 : 1, quoted ? name : ""},
            {"a\r\nSET x 1", 0, name},
            {"a\n", 0, name},
            {std::string(400, 'v') + "\n", 0, name}, // the value is refused before the buffer
        };
        field fresh{};
        field known{};
        k.init(&known);
        // One accepted check puts the known field into its measured state before the loop. The
        // fresh field is rebuilt before each value, so it answers as a first check would, and the
        // two must agree on result and entry for all of the values.
        ASSERT_EQ(field_string_fits_at("t", 1, &known, known.key, "first", "value"), 1);
        for (const auto &v : values) {
            SCOPED_TRACE(v.value.substr(0, 12));
            for (field *f : {&fresh, &known}) {
                if (f == &fresh) {
                    fresh = field{};
                    k.init(&fresh);
                }
                errors_clear();
                EXPECT_EQ(field_string_fits_at("t", 1, f, f->key, v.value.c_str(), "value"), v.fits);
                EXPECT_EQ(entries(), v.entry.empty() ? Entries{} : Entries{v.entry});
            }
        }
        // Another key than the field's own: its own length counts.
        const std::string longer_key(20, 'K');
        errors_clear();
        EXPECT_EQ(field_string_fits_at("t", 1, &known, longer_key.c_str(), std::string(size_t(k.room), 'v').c_str(),
                                       "value"),
                  0);
        EXPECT_EQ(entries(),
                  Entries{"t: Buffer too small 256 and needing " + std::to_string(255 + 20 - strlen(known.key))});
        errors_clear();
    }
    // A field given another key measures its SET again.
    field f{};
    field_init_str(&f, "k");
    const std::string room(245, 'v');
    ASSERT_EQ(field_string_fits_at("t", 1, &f, f.key, room.c_str(), "value"), 1);
    // The new key is eight letters longer than k, so the value that filled 255 bytes now needs
    // 263. A length remembered from the old key would let it through.
    field_name_set(&f, "longerKey");
    errors_clear();
    EXPECT_EQ(field_string_fits_at("t", 1, &f, f.key, room.c_str(), "value"), 0);
    EXPECT_EQ(entries(), Entries{"t: Buffer too small 256 and needing 263"});
    errors_clear();
}

// A boolean lives in the integer slot. The setter for text stores 1 for "yes" in any case and 0
// for other text, the integer setter stores the number as given, and the reader turns 0 into "no"
// and the rest into "yes", so 5 reads back as both 5 and "yes".
TEST_F(FieldTest, IntegerAndBooleanValues) {
    field_init_bool(&f_, "enable");
    EXPECT_EQ(field_integer_set(&f_, 0), 0); // the value already held
    EXPECT_FALSE(field_is_dirty(&f_));
    EXPECT_STREQ(field_bool_get(&f_), "no");
    EXPECT_EQ(field_bool_set(&f_, "YeS"), 0);
    EXPECT_EQ(field_integer_get(&f_), 1);
    EXPECT_TRUE(field_is_dirty(&f_));
    EXPECT_EQ(field_integer_set(&f_, 5), 0);
    EXPECT_EQ(field_integer_get(&f_), 5);
    EXPECT_STREQ(field_bool_get(&f_), "yes");
    EXPECT_EQ(field_bool_set(&f_, "true"), 0); // anything but "yes" is 0
    EXPECT_EQ(field_integer_get(&f_), 0);
    EXPECT_TRUE(entries().empty());

    EXPECT_EQ(field_bool_set(&f_, nullptr), -1);
    field number{};
    field_init_int(&number, "n");
    // Setting text on an integer field fails silently, but reading it as a boolean on the next
    // line is recorded. Hence two entries in all, the first from the null value.
    EXPECT_EQ(field_bool_set(&number, "yes"), -1); // another kind: no entry
    EXPECT_EQ(field_bool_get(&number), nullptr);
    EXPECT_EQ(entries(), (Entries{"field: Invalid argument: value", "field: Invalid argument: field"}));
}

TEST_F(FieldTest, GettersAndSettersRefuseOtherKinds) {
    field_init_str(&f_, "name");
    field_string_set(&f_, "x");
    field number{};
    field_init_int(&number, "n");
    // Written straight into the slot so that a wrong write or a wrong free by the calls below
    // would show as another number.
    number.value.integer = 1234;
    field big{};
    field_init_ll(&big, "q");

    EXPECT_EQ(field_integer_get(&f_), 0);
    EXPECT_EQ(field_integer_set(&f_, 3), -1);
    EXPECT_EQ(field_ll_get(&number), 0);
    EXPECT_EQ(field_ll_set_number(&number, 3), -1);
    EXPECT_EQ(field_string_get(&number), nullptr);
    // A text into a number's slot would be read back as a pointer.
    EXPECT_EQ(field_string_set(&number, "9"), -1);
    EXPECT_EQ(field_integer_get(&number), 1234);
    EXPECT_EQ(field_string_set(&number, nullptr), 0); // nothing to free
    EXPECT_EQ(field_integer_get(&big), 0);
    EXPECT_STREQ(field_string_get(&f_), "x");
    // Seven refusals come from four getters and three setters used on the wrong kind. The null
    // string given to the number field is accepted and adds nothing, because destroy code may call
    // it without knowing the kind.
    EXPECT_EQ(entries().size(), 7u);
    for (const auto &e : entries())
        EXPECT_EQ(e, "field: Invalid argument: field");
}

TEST_F(FieldTest, DisabledFieldGettersAndSetters) {
    field_name_set(&f_, "maxThreads");
    ASSERT_EQ(f_.flags, 0u);
    EXPECT_EQ(field_string_get(&f_), nullptr);
    EXPECT_EQ(field_integer_get(&f_), 0);
    EXPECT_EQ(field_ll_get(&f_), 0);
    EXPECT_EQ(field_bool_get(&f_), nullptr);
    const std::string arg = "field: Invalid argument: field";
    // The getters report a disabled field as a plain invalid argument; the setters below use the
    // longer text that names the field. Callers can thus tell a setting they may not change from a
    // wrong call.
    EXPECT_EQ(entries(), (Entries{arg, arg, arg, arg}));
    errors_clear();

    EXPECT_EQ(field_string_set(&f_, "x"), -1);
    EXPECT_EQ(field_integer_set(&f_, 1), -1);
    EXPECT_EQ(field_ll_set_number(&f_, 1), -1);
    EXPECT_EQ(field_ll_set(&f_, "1"), -1);
    EXPECT_EQ(field_bool_set(&f_, "yes"), -1);
    EXPECT_EQ(field_set(&f_, "1"), -1);
    const std::string off = std::string("field: ") + kDisabled;
    EXPECT_EQ(entries(), (Entries{off, off, off, off, off, off}));
    EXPECT_EQ(f_.flags, 0u);
    EXPECT_EQ(f_.value.ll, 0);

    errors_clear();
    EXPECT_EQ(field_string_set(&f_, nullptr), 0); // what destroy functions do
    EXPECT_TRUE(entries().empty());
}

// field_set: the conversion of SHOW text by kind.
TEST_F(FieldTest, SetConvertsShowText) {
    // The two number kinds parse differently. An int follows strtol: leading blanks and a sign are
    // accepted, text without digits gives 0 and still succeeds. A 64-bit value must begin with a
    // digit, so " 5" and "-5" fail without an entry. Both stop at the first character that is no
    // digit and stop at the limit of their range on overflow.
    struct Case {
        int (*init)(field *, const char *);
        const char *text;
        int result;
        long long value;   // integer, boolean or 64-bit value after the call
        bool entry;        // "Invalid argument: value" recorded
    };
    const Case cases[] = {
        {field_init_int, "42", 0, 42, false},
        {field_init_int, "42abc", 0, 42, false},
        {field_init_int, "abc", 0, 0, false},
        {field_init_int, "", 0, 0, false},
        {field_init_int, "  -17", 0, -17, false},
        {field_init_int, "\t+5 ", 0, 5, false},
        {field_init_int, "2147483647", 0, INT_MAX, false},
        {field_init_int, "-2147483648", 0, INT_MIN, false},
        // Beyond the range: saturated, as strtol does.
        {field_init_int, "2147483648", 0, INT_MAX, false},
        {field_init_int, "99999999999999999999999x", 0, INT_MAX, false},
        {field_init_int, "-2147483649", 0, INT_MIN, false},
        {field_init_int, "-99999999999999999999999", 0, INT_MIN, false},
        {field_init_int, nullptr, -1, 0, true},
        {field_init_bool, "yes", 0, 1, false},
        {field_init_bool, "YES", 0, 1, false},
        {field_init_bool, "no", 0, 0, false},
        {field_init_bool, "1", 0, 0, false},
        {field_init_bool, nullptr, -1, 0, true},
        {field_init_ll, "12345678901", 0, 12345678901LL, false},
        {field_init_ll, "12345678901 bytes", 0, 12345678901LL, false},
        {field_init_ll, "9223372036854775807", 0, LLONG_MAX, false},
        {field_init_ll, "9223372036854775808", 0, LLONG_MAX, false},
        {field_init_ll, "123456789012345678901234567890", 0, LLONG_MAX, false},
        {field_init_ll, "-5", -1, 0, false}, // no sign
        {field_init_ll, " 5", -1, 0, false},
        {field_init_ll, "x", -1, 0, false},
        {field_init_ll, nullptr, -1, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        errors_clear();
        field f{};
        c.init(&f, "k");
        EXPECT_EQ(field_set(&f, c.text), c.result);
        long long got = field_is_ll(&f) ? field_ll_get(&f) : field_integer_get(&f);
        EXPECT_EQ(got, c.value);
        // The field starts at 0, so it is marked exactly when the converted value differs from 0.
        // Text such as "no" or "abc" succeeds without marking anything.
        EXPECT_EQ(field_is_dirty(&f) != 0, c.value != 0);
        EXPECT_EQ(entries(), c.entry ? Entries{"field: Invalid argument: value"} : Entries{});
    }
}

TEST_F(FieldTest, SetOnStringsServicesAndTerminator) {
    field_init_str_list(&f_, "auth");
    EXPECT_EQ(field_set(&f_, "PLAIN LOGIN"), 0);
    EXPECT_STREQ(field_string_get(&f_), "PLAIN LOGIN");
    // Null is a valid value for a string, whereas the number and boolean kinds refuse it with an
    // entry.
    EXPECT_EQ(field_set(&f_, nullptr), 0); // an empty value empties the string
    EXPECT_EQ(field_string_get(&f_), nullptr);

    field set{};
    field_init_services(&set, "services");
    // A services field takes no text through this function, and no set is created for it. Like the
    // terminator below, it fails without an entry.
    EXPECT_EQ(field_set(&set, "(pop3)"), -1);
    EXPECT_EQ(set.value.services, nullptr);
    field end{};
    field_init_null(&end);
    EXPECT_EQ(field_set(&end, "x"), -1);
    EXPECT_TRUE(entries().empty());
}

TEST_F(FieldTest, LlSetNumberMarksOnlyChanges) {
    field_init_ll(&f_, "quota");
    EXPECT_EQ(field_ll_set_number(&f_, 0), 0);
    EXPECT_FALSE(field_is_dirty(&f_));
    // The numeric setter takes the full signed range. The text setter used further down refuses a
    // sign, so "-3" leaves both the stored -1 and the cleared mark alone.
    EXPECT_EQ(field_ll_set_number(&f_, -1), 0);
    EXPECT_EQ(field_ll_get(&f_), -1);
    EXPECT_TRUE(field_is_dirty(&f_));
    field_reset_is_dirty(&f_);
    EXPECT_EQ(field_ll_set(&f_, "-3"), -1); // fails and changes nothing
    EXPECT_EQ(field_ll_get(&f_), -1);
    EXPECT_FALSE(field_is_dirty(&f_));
}

// ---------------------------------------------------------------- save

// A connection to the fake server playing `script`, with a reply scanner.
class Wire {
public:
    explicit Wire(const fake::Script &script) {
        server.play(script);
        conn = qor_tcp_open("127.0.0.1", server.port());
        if (conn)
            qor_tcp_timeout_set(conn, 300);
        responselex_init(&scanner);
    }
    // Works whether or not finish has run, since finish leaves conn null. The server is a member
    // and is destroyed after this body, so it is still there when the client closes.
    ~Wire() {
        if (scanner)
            responselex_destroy(scanner);
        if (conn)
            qor_tcp_close(conn);
    }
    // Ends the conversation and tells whether the server saw what it expected.
    std::string finish() {
        qor_tcp_close(conn);
        conn = nullptr;
        server.wait_done(2000);
        return server.failure();
    }
    fake::Server server;
    tcp_connection *conn = nullptr;
    response_scanner *scanner = nullptr;
};

struct SaveCase {
    const char *name;
    std::function<void(field *)> make; // initialise and change the field
    // An empty command does two jobs: it keeps the row out of the server's script and states that
    // the save must succeed without sending.
    std::string command;               // bytes on the wire; empty: nothing sent
};

TEST_F(FieldTest, SaveSendsTheCommandOfItsKind) {
    // A field is sent only if it is marked, so rows that expect an empty or zero value first give
    // it another one. "boolean off" writes 1 straight into the slot, because setting 0 over the
    // initial 0 would be no change. A string without a value goes as "" even for a list, so the
    // command keeps its argument.
    const SaveCase cases[] = {
        {"quoted string", [](field *f) { field_init_str(f, "name"); field_string_set(f, "John Smith"); },
         "SET name \"John Smith\"\r\n"},
        {"quoted string with specials",
         [](field *f) { field_init_str(f, "path"); field_string_set(f, "C:\\mail\\%s 'x'"); },
         "SET path \"C:\\mail\\%s 'x'\"\r\n"},
        {"string set to no value", [](field *f) { field_init_str(f, "name"); field_string_set(f, "x");
                                                   field_string_set(f, nullptr); },
         "SET name \"\"\r\n"},
        {"empty string", [](field *f) { field_init_str(f, "name"); field_string_set(f, ""); },
         "SET name \"\"\r\n"},
        {"list", [](field *f) { field_init_str_list(f, "authTypes"); field_string_set(f, "PLAIN, LOGIN (x\\)"); },
         "SET authTypes PLAIN, LOGIN (x\\)\r\n"},
        {"list set to no value", [](field *f) { field_init_str_list(f, "hosts"); field_string_set(f, "a");
                                                 field_string_set(f, nullptr); },
         "SET hosts \"\"\r\n"},
        {"string keyed services", [](field *f) { field_init_str(f, "SERVICES"); field_string_set(f, "(pop3 imap)"); },
         "SET SERVICES (pop3 imap)\r\n"},
        // The way a string travels follows a key given after the field was set up.
        {"string renamed to services", [](field *f) { field_init_str(f, "name"); field_name_set(f, "Services");
                                                       field_string_set(f, "(pop3)"); },
         "SET Services (pop3)\r\n"},
        {"string renamed from services", [](field *f) { field_init_str(f, "services"); field_name_set(f, "name");
                                                         field_string_set(f, "(pop3)"); },
         "SET name \"(pop3)\"\r\n"},
        {"boolean on", [](field *f) { field_init_bool(f, "enable"); field_bool_set(f, "YES"); },
         "SET enable yes\r\n"},
        {"boolean 5", [](field *f) { field_init_bool(f, "enable"); field_integer_set(f, 5); },
         "SET enable yes\r\n"},
        {"boolean off", [](field *f) { field_init_bool(f, "enable"); f->value.integer = 1; field_integer_set(f, 0); },
         "SET enable no\r\n"},
        {"integer", [](field *f) { field_init_int(f, "maxConn"); field_integer_set(f, -42); },
         "SET maxConn -42\r\n"},
        {"integer limit", [](field *f) { field_init_int(f, "maxConn"); field_integer_set(f, INT_MIN); },
         "SET maxConn -2147483648\r\n"},
        {"64-bit", [](field *f) { field_init_ll(f, "quota"); field_ll_set_number(f, 9876543210LL); },
         "SET quota 9876543210\r\n"},
        {"64-bit limit", [](field *f) { field_init_ll(f, "quota"); field_ll_set_number(f, LLONG_MIN); },
         "SET quota -9223372036854775808\r\n"},
        // Nothing to send.
        {"unchanged", [](field *f) { field_init_str(f, "name"); }, ""},
        {"not saved string", [](field *f) { field_init_str_no_save(f, "id"); field_string_set(f, "x"); }, ""},
        {"not saved int", [](field *f) { field_init_int_no_save(f, "id"); field_integer_set(f, 3); }, ""},
        {"not saved bool", [](field *f) { field_init_bool_no_save(f, "id"); field_integer_set(f, 1); }, ""},
        {"terminator", [](field *f) { field_init_null(f); }, ""},
        {"disabled", [](field *f) { field_name_set(f, "maxThreads"); field_set_is_dirty(f); }, ""},
    };
    // One conversation: each field that sends is answered "+OK:"; a trailing
    // marker command proves that nothing else went out in between.
    fake::Script script;
    // The script is built from the same table and in the same order as the saves below, so the
    // order of the rows is the order on the wire.
    for (const auto &c : cases)
        if (!c.command.empty())
            script.expect(c.command).send(fake::ok());
    script.expect("SET end 1\r\n").send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        field f{};
        c.make(&f);
        // Read before the save, because the expectation depends on the state going in: fields that
        // are not saved keep their mark although nothing is sent for them.
        bool was_dirty = field_is_dirty(&f);
        EXPECT_EQ(field_save(wire.scanner, wire.conn, &f), 0);
        // The mark stays either way: the record's save clears it once the
        // context's leave command applied the SET.
        EXPECT_EQ(field_is_dirty(&f) != 0, was_dirty && !field_is_uninited(&f));
        field_string_set(&f, nullptr);
    }
    // Had one of the silent rows sent a command, the server would have met it where it expected
    // another one, and finish would report the mismatch.
    field end{};
    field_init_int(&end, "end");
    field_integer_set(&end, 1);
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &end), 0);
    EXPECT_EQ(wire.finish(), "");
    EXPECT_TRUE(entries().empty());
}

// Values that would change the command are refused before anything is sent,
// and the setting stays marked.
TEST_F(FieldTest, SaveRefusesValuesThatWouldBreakTheLine) {
    struct Case {
        const char *name;
        int (*init)(field *, const char *);
        // Null selects one of the two long values built below, according to the initialiser of the
        // row.
        const char *value;
        std::string entry;
    };
    const std::string value = "field: Invalid argument: value";
    const Case cases[] = {
        {"quote in quoted", field_init_str, "a\" ; SET password \"x", value},
        {"CR in quoted", field_init_str, "a\rb", value},
        {"LF in quoted", field_init_str, "a\nSET x 1", value},
        {"CR in list", field_init_str_list, "a\r", value},
        {"LF in list", field_init_str_list, "a\nSET x 1", value},
        // A quote would start a quoted word of the list.
        {"double quote in list", field_init_str_list, "(subscribe \"post\")", value},
        {"single quote in list", field_init_str_list, "it's", value},
        {"quote in services key", [](field *f, const char *) { return field_init_str(f, "services"); }, "(pop3 \"x\")",
         value},
        {"LF in services key", [](field *f, const char *) { return field_init_str(f, "services"); }, "(pop3)\n",
         value},
        {"quoted command of 256", field_init_str, nullptr, "field: Buffer too small 256 and needing 256"},
        {"list command of 300", field_init_str_list, nullptr, "field: Buffer too small 256 and needing 300"},
    };
    // "SET k \"" + value + "\"\r\n" is 10 bytes around the value; unquoted 8.
    const std::string long_quoted(246, 'v'), long_list(292, 'v');
    fake::Script script;
    // The only command the script knows. A refused value that still reached the wire would come
    // before it and fail the script.
    script.expect("SET k \"" + std::string(245, 'v') + "\"\r\n").send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        field f{};
        c.init(&f, "k");
        const char *v = c.value ? c.value : (c.init == field_init_str ? long_quoted.c_str() : long_list.c_str());
        // The setter takes these values without complaint; it is the save that checks them. The
        // single entry expected after the save therefore comes from the save, and the mark must
        // survive so that a corrected value can still be sent.
        field_string_set(&f, v);
        EXPECT_EQ(field_save(wire.scanner, wire.conn, &f), -1);
        EXPECT_TRUE(field_is_dirty(&f));
        EXPECT_EQ(entries(), Entries{c.entry});
        field_string_set(&f, nullptr);
    }
    // The longest command that fits (255 bytes) goes out; it is the only
    // thing the server receives.
    field f{};
    field_init_str(&f, "k");
    field_string_set(&f, std::string(245, 'v').c_str());
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &f), 0);
    field_string_set(&f, nullptr);
    EXPECT_EQ(wire.finish(), "");
}

// A setting whose SET the server refused is still to be sent: a retried save
// sends it again.
TEST_F(FieldTest, RefusedSetKeepsItsMark) {
    fake::Script script;
    // The same command is expected twice. The mark stays after the refusal, so the second save
    // repeats the SET without the value being set again.
    script.expect("SET maxConn 10\r\n")
        .send(fake::err("Invalid value for maxConn"))
        .expect("SET maxConn 10\r\n")
        .send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    field_init_int(&f_, "maxConn");
    field_integer_set(&f_, 10);
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &f_), -1);
    EXPECT_TRUE(field_is_dirty(&f_));
    EXPECT_STREQ(qor_tcp_lastErr_get(wire.conn), "Invalid value for maxConn");
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &f_), 0);
    EXPECT_TRUE(field_is_dirty(&f_)); // applied only by the context's leave command
    EXPECT_EQ(wire.finish(), "");
}

TEST_F(FieldTest, SilentServerFailsTheSaveAndKeepsTheMark) {
    fake::Script script;
    // The server reads the command and then stays quiet for longer than the client's timeout. The
    // save has to return -1 by itself, and the mark must remain since nobody confirmed the value.
    script.expect("SET name \"x\"\r\n").pause(400);
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    field_init_str(&f_, "name");
    field_string_set(&f_, "x");
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &f_), -1);
    EXPECT_TRUE(field_is_dirty(&f_));
}

TEST_F(FieldTest, MultiLineStringGoesThroughEset) {
    fake::Script script;
    // After the command the client waits for the continuation before it sends the body. A line
    // holding a single dot is doubled, because such a line ends the text. The line end and dot
    // that close the body are sent for an empty text as well.
    script.expect("ESET signature\r\n")
        .send(fake::continuation())
        .expect("Best regards\r\n..\r\nJohn\r\n.\r\n")
        .send(fake::ok())
        .expect("ESET empty\r\n")
        .send(fake::continuation())
        .expect("\r\n.\r\n")
        .send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    field_init_str(&f_, "signature");
    // The mark decides the route: with it the value may hold line breaks, which a plain SET
    // refuses.
    field_set_eset(&f_);
    EXPECT_EQ(field_is_eset(&f_), 1);
    field_string_set(&f_, "Best regards\r\n.\r\nJohn");
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &f_), 0);
    EXPECT_TRUE(field_is_dirty(&f_)); // left to the record's save

    field empty{};
    field_init_str(&empty, "empty");
    field_set_eset(&empty);
    // Setting null on a new field would change nothing and leave it unmarked, so a value is set
    // first and then taken away.
    field_string_set(&empty, "x");
    field_string_set(&empty, nullptr);
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &empty), 0);
    EXPECT_EQ(wire.finish(), "");
    EXPECT_TRUE(entries().empty());
}

TEST_F(FieldTest, SaveArgumentsAndServicesWithoutSet) {
    field_init_int(&f_, "n");
    field_integer_set(&f_, 1);
    // All three arguments are checked and recorded, not just the first bad one, so the entries
    // show the order scanner, connection, field.
    EXPECT_EQ(field_save(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(entries(), (Entries{"field: Invalid argument: scanner", "field: Invalid argument: connection",
                                  "field: Invalid argument: field"}));
    errors_clear();

    fake::Script script;
    script.expect("SET services (imap)\r\n").send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    field set{};
    field_init_services(&set, "services");
    // No set (the server showed no such key): the record's save stops here.
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &set), -1);
    EXPECT_TRUE(entries().empty());

    // With a set the field hands over to it, whatever its own mark.
    set.value.services = init_services_value("(pop3)");
    ASSERT_NE(set.value.services, nullptr);
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &set), 0); // nothing changed
    // These changes are recorded in the set, not in the field, whose own mark stays clear. The
    // save still sends one command, built from what is enabled: pop3 is off and imap is on, giving
    // (imap). The unchanged save before it sent nothing, as the script holds only this one line.
    services_pop3_set_enable(set.value.services, 0);
    services_imap_set_enable(set.value.services, 1);
    EXPECT_FALSE(field_is_dirty(&set));
    EXPECT_EQ(field_save(wire.scanner, wire.conn, &set), 0);
    // The pointer is reset to null by the call, which is what makes the second call harmless.
    field_destroy_services(&set);
    EXPECT_EQ(set.value.services, nullptr);
    field_destroy_services(&set); // nothing left to free
    EXPECT_EQ(wire.finish(), "");
}

} // namespace
