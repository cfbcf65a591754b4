// The settings-record engine: load, save, reset, inherit and the accessors
// of every record that mirrors one CLI context.
//
// A record is described once, in a small description file (<dir>/*.rec, see
// docs/records.md); the generator turns it into the record's struct, its
// description table (rec_desc) and its interface functions, which call the
// engine below. Hand-written code only supplies the hooks a record needs.
#pragma once

#include <cstddef>

#include "tavrix/context.h"
#include "tavrix/helper.h"
#include "tavrix/session.h"
#include "field_impl.h"
#include "list_impl.h"
#include "services_impl.h"

// Per-setting flags of a description.
enum rec_setting_flags : unsigned {
    REC_INHERITABLE = 1u << 0, // has _is_inherited / _inherit
    REC_ESET = 1u << 1,        // multi-line string, sent with ESET
    REC_WORD = 1u << 2,        // one unquoted word
    REC_NO_KEY = 1u << 3,      // when gated off, keeps no key: its SHOW key counts as unknown
    REC_DOUBLE = 1u << 4,      // 64-bit value passed as a double in the interface
    REC_NOT_WHILE_ADDING = 1u << 5, // not sent while the record waits in its ADD context (its ADD command carries it)
    REC_REQUIRED = 1u << 6,    // a value must be there: the setter refuses NULL
    REC_KEEP_INHERITED = 1u << 8, // the setter leaves the inherited mark alone
};

// Kinds of a setting, as the field initialisers make them.
enum rec_kind : unsigned char {
    REC_STRING,
    REC_STRING_NO_SAVE,
    REC_LIST,
    REC_INT,
    REC_INT_NO_SAVE,
    REC_BOOL,
    REC_BOOL_NO_SAVE,
    REC_LL,
    REC_SERVICES,
};

struct rec_setting {
    const char *key;   // CLI key (SHOW, SHOW ATTR, RESET)
    rec_kind kind;
    short since;       // enabled when the server's major version >= since (0: always)
    short until;       // enabled when major < until (0: always)
    unsigned flags;    // rec_setting_flags
    const char *set_key = nullptr;  // the key of its SET when it differs from the SHOW key
    int rekey = -1;                 // word of the enter command that a committed change re-keys (-1: none)
    unsigned long long in_kinds = 0;     // enabled only when the chain holds a node of one of these kinds (bits)
    unsigned long long not_in_kinds = 0; // disabled when the chain holds a node of one of these kinds
    short save_until = 0;                // sent only while the server's major version < save_until (0: always)
    // The level the record lives at: the kind of its owner's node (the one
    // before its own, context_owner_kind).
    unsigned long long owner_kinds = 0;     // enabled only below an owner of one of these kinds (bits)
    unsigned long long not_owner_kinds = 0; // disabled below an owner of one of these kinds ...
    short not_owner_since = 0;              // ... on servers from this major version on (0: any)
};

// Every record struct starts with this head.
struct rec_head {
    context_list *chain; // owned
    int apply_inherit;   // _inherit acts only when set
    int show_inherit;    // _is_inherited answers, setters clear marks, only when set
    int lent;            // handed out by its owner: its destroy function refuses it
    int permission_denied; // the SHOW was refused for lack of permission (records that keep such a load)
};

// How a record's reset treats what it holds besides its settings.
enum rec_reset_kind : unsigned char {
    REC_RESET_IN_PLACE, // RESET, then SHOW into the record; lists and queues stay
    REC_RESET_LISTS,    // the same, then the queues are emptied and the lists read again
    REC_RESET_FRESH,    // RESET, then a fresh record is read and swapped in
};

// A list of one-word names kept by a record (aliases, addresses, ...): read
// with LIST after the settings, changed in memory at once, and completed on
// the server by the save with the queued ADD and REMOVE commands.  What
// becomes of a removed entry follows its owner: freed once the server
// accepted its REMOVE, or kept, in no list, until the owner is destroyed
// (removed_offset), so that a handle a script holds stays readable.
struct rec_list {
    size_t names_offset;       // offsetof(record, <list>): list_header of tvx_named entries
    size_t queue_offset;       // offsetof(record, <list>_queue): list_header of pending commands
    const char *list_command;  // "LIST aliases\r\n"
    const char *add_format;    // "ADD alias %s\r\n"
    const char *remove_format; // "REMOVE alias %s\r\n"
    const char *entry_type;    // liveness type of the entries ("domain_alias")
    const char *entry_arg;     // argument name of a refused entry ("alias")
    bool inherited_title;      // a title announcing inherited entries may stand in the LIST reply
    const char *add_arg;       // argument name of a missing or refused name to add ("name")
    // offsetof(record, <list>_removed): list_header of the removed entries
    // the record keeps until its destroy (those a reset took out of the
    // list too); 0 where removed entries are freed.
    size_t removed_offset = 0;
};

typedef int (*rec_child_load_fn)(void *record, session *s);
typedef int (*rec_child_save_fn)(void *record, session *s, response_scanner *scanner);
typedef int (*rec_init_fn)(void *record, int major);
typedef void (*rec_destroy_fn)(void *record);

struct rec_desc {
    const char *type;          // record type name (liveness registry, PHP resource type)
    const char *name;          // record name in err_arg for a NULL record
    const char *module;        // module name of error entries
    size_t size;               // sizeof the record struct
    size_t fields_offset;      // offsetof(struct, fields)
    int count;                 // number of settings (terminator excluded)
    const rec_setting *settings;
    bool ignore_unknown_keys;  // a SHOW key outside the table is skipped instead of failing the load
    bool unquoted_inherited;   // an unquoted SHOW value marks the setting inherited
    rec_init_fn init;          // after the fields are laid out (may be null): -1 fails the constructor
    rec_child_load_fn child_load[3];
    rec_child_save_fn child_save[2];
    rec_destroy_fn destroy_extra; // frees what the hooks own (may be null)
    bool save_all = false;         // a save sends every enabled setting, changed or not
    bool stay_on_refusal = false;  // a refused SET leaves the CLI in the context (no BACK)
    rec_child_load_fn child_load_first = nullptr; // runs before the SHOW
    rec_reset_kind reset = REC_RESET_IN_PLACE;
    void (*services_narrow)(services *) = nullptr; // applied to a services set read by the load
    const rec_list *lists = nullptr;
    int list_count = 0;
    bool refuse_marks = false;      // an inheritance marker in the SHOW reply fails the load
    bool keep_when_denied = false;  // a SHOW refused for lack of permission still gives the record
    const char *save_errname = nullptr; // name in "Invalid argument: %s" when the save gets no record (NULL: name)
    bool empty_switch_off = false;  // a switch the SHOW gives no value reads as off (else the load fails)
    rec_child_load_fn save_check = nullptr; // runs in the context before the save sends anything: -1 fails it
    // Inheritance by level: when set, the constructor switches inheritance
    // on (apply_inherit and show_inherit) below an owner of one of these
    // kinds on servers from major version inherit_since on, and off
    // elsewhere; an init hook may still change it.
    unsigned long long inherit_owner_kinds = 0;
    short inherit_since = 0;
    bool empty_number_zero = false; // an integer the SHOW gives no value reads as 0 (else the load fails)
    bool no_set = false;            // the settings travel in a command of the record's own, never in SETs
};

inline field *rec_fields(const rec_desc *d, void *record) {
    return reinterpret_cast<field *>(static_cast<char *>(record) + d->fields_offset);
}
inline rec_head *rec_head_of(void *record) { return static_cast<rec_head *>(record); }

// Constructor: zero-filled record, fields laid out for the server's major
// version and the kinds of the chain's contexts (the record takes the chain
// over, also on failure; NULL is allowed); NULL (with err_memory) when it
// cannot be allocated.
void *rec_new_in(const rec_desc *d, int major, context_list *chain);
inline void *rec_new(const rec_desc *d, int major) { return rec_new_in(d, major, nullptr); }
// Loader: takes the chain over (frees it on failure).
void *rec_load(const rec_desc *d, session *s, context_list *chain);
int rec_save(const rec_desc *d, void *record, session *s);
// The steps of a save between entering and leaving the context: the SETs,
// the queued list commands and the child-save steps, in the context the CLI
// stands in; enters and leaves nothing and clears no mark.  0 or -1.
int rec_save_steps(const rec_desc *d, void *record, session *s, response_scanner *scanner);
int rec_reset(const rec_desc *d, void *record, session *s);
void rec_destroy(const rec_desc *d, void *record);
// The destroy function a script calls: -1 for NULL, for a record that is not
// (or no longer) one of this type, and for one its owner lent out (err_arg
// with the record's name); otherwise frees it and gives 0.
int rec_destroy_checked(const rec_desc *d, void *record);
// Marks a record as lent by its owner; returns it.
inline void *rec_lend(void *record) {
    if (record)
        static_cast<rec_head *>(record)->lent = 1;
    return record;
}

// The list of a record's description (index in lists), for the generated
// accessors.
list_header *rec_list_names(const rec_desc *d, void *record, int which);
int rec_list_add(const rec_desc *d, void *record, int which, const char *name);
int rec_list_remove(const rec_desc *d, void *record, int which, void *entry);
int rec_list_remove_by_name(const rec_desc *d, void *record, int which, const char *name);
// "RESET <key>" in the record's context, then the list is read again with
// its queue dropped: 0, or -1.  The list is read into a new one that takes
// the old one's place only when the reading succeeded: a refused RESET or a
// failed reading leaves list and queue as they were.
int rec_list_reset(const rec_desc *d, void *record, int which, session *s, const char *key);

// Renames an entry of a list in memory (an equal name changes nothing):
// only an entry whose addition is still queued, and to a name that fits the
// list's ADD and REMOVE (tvx_named_rename); 0, or -1 with an entry
// (`entry_name` for a missing entry, "name" for a refused rename).
int rec_list_entry_rename(const rec_desc *d, int which, void *entry, const char *name, const char *entry_name);

// Clears every change mark (settings and service switches) once the leave
// command that applies them was accepted.
void rec_clear_marks(const rec_desc *d, void *record);

// Reads SHOW output into the record (the loader's step 4 and 5); used by
// hand-written loaders that do more around it.
int rec_read_show(const rec_desc *d, void *record, session *s);
// The same with another command whose reply is SHOW output (a child shown
// from its parent's context, "SHOW RULE priority 1000").
int rec_read_show_as(const rec_desc *d, void *record, session *s, const char *command);

// Accessors.
int rec_int_get(const rec_desc *d, void *record, int index);
int rec_int_set(const rec_desc *d, void *record, int index, int value);
const char *rec_str_get(const rec_desc *d, void *record, int index);
// A string setting's setter: the value is checked where it is set (see
// setting_value_length in record.cpp); NULL clears it unless the setting
// requires a value.
int rec_str_set(const rec_desc *d, void *record, int index, const char *value);
long long rec_ll_get(const rec_desc *d, void *record, int index);
int rec_ll_set(const rec_desc *d, void *record, int index, long long value);
// 64-bit settings handed across the interface as doubles: NaN, infinities
// and values outside the 64-bit range are refused (err_arg "value") and the
// setting keeps its value.
double rec_ll_double_get(const rec_desc *d, void *record, int index);
int rec_ll_double_set(const rec_desc *d, void *record, int index, double value);
const char *rec_bool_str_get(const rec_desc *d, void *record, int index);
int rec_is_inherited(const rec_desc *d, void *record, int index);
// The services set a record holds, lent (NULL when the server showed none).
services *rec_services_get(const rec_desc *d, void *record, int index);
int rec_inherit(const rec_desc *d, void *record, session *s, int index);

// Reads one setting back with "SHOW ATTR <key>".
int rec_read_setting(const rec_desc *d, void *record, session *s, int index);

// start_<service>_service / stop_<service>_service.
int rec_service_command(void *record, session *s, const char *command);
