// Filters of the queue and the quarantine: one implementation for both,
// told apart by their kind (item type, status words, listing scanner,
// context and actions).
#define TVX_MODULE "queue_filter"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "queue_impl.h"
#include "tavrix/alive.h"
#include "tavrix/helper.h"

// Collects search conditions in a filter record, turns them into one LIST FILTER command, stores
// the rows the server returns and can then act on the matches. The templates hold the logic once,
// and a kind struct supplies what differs between queue and quarantine. The impose functions check
// and store one condition at a time; apply builds the command, replaces the items and sends the
// optional action last. That action names the server's last filter result, so it depends on the
// listing just before it. A filter keeps no link to its owner, which is passed again on applying.
const char *const codes[6] = {"SEND FAILURE", "PROCESSING ERROR", "RELAY ERROR",
                              "LOCAL ERROR",  "FILTER REJECT",    "FILTER DISCARD"};
// The first six words match the queue's, in the same order. QUARANTINED is status 7, which only
// the quarantine's filter accepts.
const char *const quarantine_codes[7] = {"SEND FAILURE",  "PROCESSING ERROR", "RELAY ERROR", "LOCAL ERROR",
                                         "FILTER REJECT", "FILTER DISCARD",   "QUARANTINED"};

namespace tvx {

// Relation codes kept by a filter.
enum relation_code { REL_NONE = 0, REL_GREATER = 1, REL_LESS = 2, REL_EQUAL = 3 };
// Text relations.
enum text_relation { TEXT_NONE = 0, TEXT_EQUAL = 1, TEXT_NOT_EQUAL = 2 };

// A relation or status of 0 means the condition is not set and is left out of the command. A value
// counts only together with its relation, so the two must be set together.
struct message_filter {
    // In bytes, summed from megabytes, kilobytes and bytes.
    long long size;
    int size_relation;
    // In seconds, summed from days, hours, minutes and seconds.
    long long age;
    int age_relation;
    long long retries;
    int retries_relation;
    // Owned copy, like the other two texts; not null whenever its relation is set.
    char *sender;
    // Holds a text_relation, as recipient_relation does. The numbers overlap with relation_code: 1
    // is "equal" here but "greater" there, so the two sets must not be mixed.
    int sender_relation;
    char *recipient;
    int recipient_relation;
    int status; // 0 none, else the status word's index + 1
    char *next_schedule;
    // Holds a relation_code although the value is text, since a schedule can be compared as
    // earlier or later.
    int next_schedule_relation;
    list_header items;
};

} // namespace tvx

struct queue_filter {
    tvx::message_filter f;
};
struct quarantine_filter {
    tvx::message_filter f;
};

namespace {

using namespace tvx;

// The command of a filter, with its line end, fits in this many bytes.
constexpr int kFilterCommandSize = 5120;

struct queue_kind {
    using filter = queue_filter;
    using owner = queue;
    using item = queue_item;
    using listing = tvx::queue_listing;
    static constexpr const char *module = "queue_filter";
    static constexpr const char *type = "queue_filter";
    static constexpr int statuses = 6;
    // Status numbers start at 1 and the table at 0. impose_status keeps the number within 1 to
    // statuses, so the index stays inside the table; status 0 must not be passed.
    static const char *status_word(int status) { return codes[status - 1]; }
    static int version(owner *q) { return queue_get_ver(q); }
    static context_list *context(owner *q) { return queue_get_context(q); }
    static item *load(int version, const char *const *cells) { return tvx::queue_item_row_5(version, cells); }
    static int destroy(void *i) { return queue_item_destroy2(i); }
    static const char *item_type() { return queue_item_desc.type; }
    // The highest action number allowed. It stops at DELETE, which keeps DELIVER, number 4, to the
    // quarantine.
    static constexpr int actions = 3;
};

struct quarantine_kind {
    using filter = quarantine_filter;
    using owner = quarantine;
    using item = quarantine_item;
    using listing = tvx::quarantine_listing;
    static constexpr const char *module = "quarantine_filter";
    static constexpr const char *type = "quarantine_filter";
    static constexpr int statuses = 7;
    static const char *status_word(int status) { return quarantine_codes[status - 1]; }
    static int version(owner *qr) { return quarantine_get_ver(qr); }
    static context_list *context(owner *qr) { return quarantine_get_context(qr); }
    // The version is ignored, as quarantine rows have a single layout.
    static item *load(int, const char *const *cells) { return tvx::quarantine_item_row(cells); }
    static int destroy(void *i) { return quarantine_item_destroy2(i); }
    static const char *item_type() { return quarantine_item_desc.type; }
    static constexpr int actions = 4;
};

// The commands that act on the last filter result, by action number.
const char *const kActions[] = {nullptr, "RETRY lastfilter\r\n", "NDR lastfilter\r\n", "DELETE lastfilter\r\n",
                                "DELIVER lastfilter\r\n"};

template <typename K> typename K::filter *filter_new() {
    // Zeroed memory means no condition is set, so a fresh filter sends a bare LIST FILTER.
    auto *filter = static_cast<typename K::filter *>(calloc(1, sizeof(typename K::filter)));
    if (!filter)
        return nullptr;
    filter->f.items = list_header_init(K::destroy);
    tvx_record_born(filter, K::type);
    return filter;
}

template <typename K> int filter_free(typename K::filter *filter) {
    if (!filter)
        return -1;
    tvx_record_dead(filter);
    message_filter &f = filter->f;
    list_header_destroy(&f.items);
    free(f.sender);
    free(f.recipient);
    free(f.next_schedule);
    free(filter);
    return 0;
}

// -1, 0 and 1 as kept by the filter; REL_NONE for anything else.
int relation_of(int relation) {
    // EQUAL comes in as 0 but cannot be kept as 0, which marks an unset relation; hence the
    // translation.
    switch (relation) {
    case -1: return REL_LESS;
    case 0: return REL_EQUAL;
    case 1: return REL_GREATER;
    default: return REL_NONE;
    }
}

// Anything but greater or less gives '=', so the caller must first have checked that a relation is
// set.
char relation_char(int code) { return code == REL_GREATER ? '>' : code == REL_LESS ? '<' : '='; }

// Adds up parts × units in 64 bits; false for a negative part or a total
// beyond the 64-bit range.
bool weighted_sum(const int *parts, const long long *units, int n, long long *total) {
    // For 1 MB, 2 KB and 3 bytes the sum is 1048576 + 2048 + 3 = 1050627. The total is written
    // only on success. With int parts and the units used in this file the sum stays below 2^52, so
    // in practice only a negative part is refused.
    long long sum = 0;
    for (int i = 0; i < n; i++) {
        long long term;
        if (parts[i] < 0 || __builtin_mul_overflow((long long)parts[i], units[i], &term) ||
            __builtin_add_overflow(sum, term, &sum))
            return false;
    }
    *total = sum;
    return true;
}

template <typename K>
int impose_number(typename K::filter *filter, long long message_filter::*value, int message_filter::*rel,
                  const int *parts, const long long *units, int n, int relation, const char *name) {
    if (!filter)
        return -1;
    // Both checks come before either field is written, so a refused call leaves the earlier
    // condition as it was.
    int code = relation_of(relation);
    if (code == REL_NONE) {
        err_arg(K::module, __LINE__, "relation");
        return -1;
    }
    long long total;
    if (!weighted_sum(parts, units, n, &total)) {
        err_arg(K::module, __LINE__, name);
        return -1;
    }
    filter->f.*value = total;
    filter->f.*rel = code;
    return 0;
}

template <typename K> int impose_size(typename K::filter *filter, int mb, int kb, int b, int relation) {
    const int parts[] = {mb, kb, b};
    // The parts need not be normalised: 1 MB and 512 KB give 1572864, and so do 1536 KB. With
    // relation 1 the command then holds size>1572864.
    const long long units[] = {1048576, 1024, 1};
    return impose_number<K>(filter, &message_filter::size, &message_filter::size_relation, parts, units, 3, relation,
                            "size");
}

template <typename K> int impose_age(typename K::filter *filter, int d, int h, int m, int sec, int relation) {
    const int parts[] = {d, h, m, sec};
    // One day, two hours and thirty minutes give 86400 + 7200 + 1800 = 95400; with relation -1 the
    // command holds age<95400.
    const long long units[] = {86400, 3600, 60, 1};
    return impose_number<K>(filter, &message_filter::age, &message_filter::age_relation, parts, units, 4, relation,
                            "age");
}

template <typename K> int impose_retries(typename K::filter *filter, int count, int relation) {
    const int parts[] = {count};
    const long long units[] = {1};
    return impose_number<K>(filter, &message_filter::retries, &message_filter::retries_relation, parts, units, 1,
                            relation, "count");
}

// Replaces a text restriction; the text travels in double quotes on the
// command line, so it must hold no CR, LF or double quote.
template <typename K>
int impose_text(typename K::filter *filter, char *message_filter::*text, int message_filter::*rel, const char *value,
                int code) {
    if (!filter)
        return -1;
    // A double quote would end the quoted value early and a line break would end the command, so
    // such text is refused before it is stored.
    if (!value || !value_fits_quoted(value, '"')) {
        err_arg(K::module, __LINE__, "text");
        return -1;
    }
    // The copy is made before the old text is freed. A failed allocation therefore keeps the
    // earlier condition, and the value may even point at the text being replaced.
    char *copy = strdup(value);
    if (!copy) {
        err_memory(K::module, __LINE__, (int)strlen(value) + 1);
        return -1;
    }
    free(filter->f.*text);
    filter->f.*text = copy;
    filter->f.*rel = code;
    return 0;
}

template <typename K> int impose_next_schedule(typename K::filter *filter, const char *text, int relation) {
    if (!filter)
        return -1;
    // The relation is translated here because impose_text stores the code it is given without
    // checking it.
    int code = relation_of(relation);
    if (code == REL_NONE) {
        err_arg(K::module, __LINE__, "relation");
        return -1;
    }
    return impose_text<K>(filter, &message_filter::next_schedule, &message_filter::next_schedule_relation, text, code);
}

template <typename K>
int impose_party(typename K::filter *filter, char *message_filter::*text, int message_filter::*rel, const char *value,
                 int negate) {
    if (!filter)
        return -1;
    // Only 0 and 1 are taken; other values are refused instead of being read as true.
    if (negate != 0 && negate != 1) {
        err_arg(K::module, __LINE__, "negate");
        return -1;
    }
    return impose_text<K>(filter, text, rel, value, negate ? TEXT_NOT_EQUAL : TEXT_EQUAL);
}

template <typename K> int impose_status(typename K::filter *filter, int status) {
    if (!filter)
        return -1;
    // The upper limit comes from the kind: 6 for the queue, 7 for the quarantine. 0 is refused
    // too, so a status once set can be replaced but not taken back.
    if (status < 1 || status > K::statuses) {
        err_arg(K::module, __LINE__, "status");
        return -1;
    }
    filter->f.status = status;
    return 0;
}

// Appends one formatted piece; false (and the length the whole command
// needs in *need) once it no longer fits.
struct command_buffer {
    char text[kFilterCommandSize];
    // Characters written so far; equal to need as long as everything has fitted.
    size_t length = 0;
    // Characters the whole command would take, counted on even after it has stopped fitting, so
    // that the error entry can give the full size.
    size_t need = 0;

    void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        // The first pass only measures. It uses up the argument list, which is why va_start is
        // called again before the piece is written.
        int n = vsnprintf(nullptr, 0, format, args);
        va_end(args);
        if (n < 0)
            n = 0;
        need += (size_t)n;
        // A piece is written whole or not at all, and need never shrinks, so nothing is added
        // after the first piece that does not fit. With 5000 characters held, a piece of 150 makes
        // need 5150; the text stays at 5000 and the closing line end is skipped as well.
        if (need < sizeof text) {
            va_start(args, format);
            vsnprintf(text + length, sizeof text - length, format, args);
            va_end(args);
            length = need;
        }
    }
    // Strictly less, because the terminator takes one byte: at most 5119 characters fit.
    bool fits() const { return need < sizeof text; }
};

// Writes the set conditions in a fixed order, whatever order they were imposed in. A size above
// 1572864, status 1 and an excluded sender x give: LIST FILTER size>1572864 status="SEND FAILURE"
// sender!="x", followed by the line end.
template <typename K> void build_command(const typename K::filter *filter, command_buffer &cmd) {
    const message_filter &f = filter->f;
    cmd.add("LIST FILTER");
    if (f.size_relation)
        cmd.add(" %s%c%lld", "size", relation_char(f.size_relation), f.size);
    if (f.age_relation)
        cmd.add(" %s%c%lld", "age", relation_char(f.age_relation), f.age);
    if (f.retries_relation)
        cmd.add(" %s%c%lld", "retries", relation_char(f.retries_relation), f.retries);
    if (f.status)
        cmd.add(" status=\"%s\"", K::status_word(f.status));
    if (f.sender_relation)
        cmd.add(" %s%s\"%s\"", "sender", f.sender_relation == TEXT_NOT_EQUAL ? "!=" : "=", f.sender);
    if (f.recipient_relation)
        cmd.add(" %s%s\"%s\"", "recipient", f.recipient_relation == TEXT_NOT_EQUAL ? "!=" : "=", f.recipient);
    if (f.next_schedule_relation)
        cmd.add(" %s%c\"%s\"", "next_schedule", relation_char(f.next_schedule_relation), f.next_schedule);
    cmd.add("\r\n");
}

template <typename K> int apply(typename K::filter *filter, typename K::owner *owner, session *s, int action) {
    if (version_major(s) < 5 || !filter || !owner || !session_is_open(s))
        return -1;
    command_buffer cmd;
    build_command<K>(filter, cmd);
    // A command that does not fit lacks at least its line end, so it must not be sent; the entry
    // records the size needed.
    if (!cmd.fits()) {
        err_buffer(K::module, __LINE__, (int)cmd.need, kFilterCommandSize);
        return -1;
    }
    int version = K::version(owner);
    list_header *items = &filter->f.items;
    int listed;
    {
        // The braces end the appender's life before the action below is sent.
        tvx::row_appender<typename K::item> rows(items, K::destroy, K::item_type());
        // The first callback frees the items of an earlier application, so callers must not hold
        // on to those across a call.
        listed = tvx::read_listing<typename K::listing>(
            s, K::context(owner), cmd.text, tvx::kRowCells5, K::module, [&] { list_header_destroy(items); },
            [&](const char *const *cells) { return rows.append(K::load(version, cells)); });
    }
    // After a failed listing the server's last filter result may belong to another search, so no
    // action may follow.
    if (listed != 0)
        return -1;
    // An action number outside the kind's range is not an error: the call has listed the matches
    // and returns 0. This also keeps the null entry at index 0 from being sent.
    if (action < 1 || action > K::actions)
        return 0;
    // Acts on the server's side only. The items listed above stay in the filter, even after a
    // DELETE.
    return do_command(session_connection_get(s), kActions[action], "", "", "");
}

} // namespace

TVX_ROW_ITERATOR(queue_filter_item, queue_filter, "queue_filter", queue_item, &owner->f.items, &queue_item_desc);
TVX_ROW_ITERATOR(quarantine_filter_item, quarantine_filter, "quarantine_filter", quarantine_item, &owner->f.items,
                 &quarantine_item_desc);

extern "C" {

// The queue argument is not used, so unlike queue_create_filter this makes no version check; apply
// checks the session's version later.
queue_filter *queue_filter_create(queue *) { return filter_new<queue_kind>(); }

queue_filter *queue_create_filter(queue *q) {
    if (!q || queue_get_ver(q) < 5)
        return nullptr;
    return queue_filter_create(q);
}

int queue_filter_destroy(queue_filter *filter) { return filter_free<queue_kind>(filter); }

int impose_size_restriction(queue_filter *filter, int megabytes, int kilobytes, int bytes, int relation) {
    return impose_size<queue_kind>(filter, megabytes, kilobytes, bytes, relation);
}
int impose_age_restriction(queue_filter *filter, int days, int hours, int minutes, int seconds, int relation) {
    return impose_age<queue_kind>(filter, days, hours, minutes, seconds, relation);
}
int impose_retries_restriction(queue_filter *filter, int count, int relation) {
    return impose_retries<queue_kind>(filter, count, relation);
}
int impose_next_schedule_restriction(queue_filter *filter, const char *text, int relation) {
    return impose_next_schedule<queue_kind>(filter, text, relation);
}
int impose_status_restriction(queue_filter *filter, int status) { return impose_status<queue_kind>(filter, status); }
int impose_sender_restriction(queue_filter *filter, const char *text, int negate) {
    return impose_party<queue_kind>(filter, &message_filter::sender, &message_filter::sender_relation, text, negate);
}
int impose_recipient_restriction(queue_filter *filter, const char *text, int negate) {
    return impose_party<queue_kind>(filter, &message_filter::recipient, &message_filter::recipient_relation, text,
                                    negate);
}
// Action 0 only lists; 1 retries, 2 sends NDR and 3 deletes what was matched.
int apply_filter(queue_filter *filter, queue *q, session *s, int action) {
    return apply<queue_kind>(filter, q, s, action);
}

quarantine_filter *quarantine_filter_create(quarantine *) { return filter_new<quarantine_kind>(); }

quarantine_filter *quarantine_create_filter(quarantine *qr) {
    if (!qr || quarantine_get_ver(qr) < 5)
        return nullptr;
    return quarantine_filter_create(qr);
}

int quarantine_filter_destroy(quarantine_filter *filter) { return filter_free<quarantine_kind>(filter); }

int quarantine_impose_size_restriction(quarantine_filter *filter, int megabytes, int kilobytes, int bytes,
                                       int relation) {
    return impose_size<quarantine_kind>(filter, megabytes, kilobytes, bytes, relation);
}
int quarantine_impose_age_restriction(quarantine_filter *filter, int days, int hours, int minutes, int seconds,
                                      int relation) {
    return impose_age<quarantine_kind>(filter, days, hours, minutes, seconds, relation);
}
int quarantine_impose_retries_restriction(quarantine_filter *filter, int count, int relation) {
    return impose_retries<quarantine_kind>(filter, count, relation);
}
int quarantine_impose_next_schedule_restriction(quarantine_filter *filter, const char *text, int relation) {
    return impose_next_schedule<quarantine_kind>(filter, text, relation);
}
int quarantine_impose_status_restriction(quarantine_filter *filter, int status) {
    return impose_status<quarantine_kind>(filter, status);
}
int quarantine_impose_sender_restriction(quarantine_filter *filter, const char *text, int negate) {
    return impose_party<quarantine_kind>(filter, &message_filter::sender, &message_filter::sender_relation, text,
                                         negate);
}
int quarantine_impose_recipient_restriction(quarantine_filter *filter, const char *text, int negate) {
    return impose_party<quarantine_kind>(filter, &message_filter::recipient, &message_filter::recipient_relation, text,
                                         negate);
}
// Takes the queue's action numbers and also 4, which delivers the matched messages.
int quarantine_apply_filter(quarantine_filter *filter, quarantine *qr, session *s, int action) {
    return apply<quarantine_kind>(filter, qr, s, action);
}

} // extern "C"
