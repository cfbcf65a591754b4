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

// Per-setting flags of a description.
enum rec_setting_flags : unsigned {
    REC_INHERITABLE = 1u << 0, // has _is_inherited / _inherit
    REC_ESET = 1u << 1,        // multi-line string, sent with ESET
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
    const char *key;   // CLI key
    rec_kind kind;
    short since;       // enabled when the server's major version >= since (0: always)
    short until;       // enabled when major < until (0: always)
    unsigned flags;    // rec_setting_flags
};

// Every record struct starts with this head.
struct rec_head {
    context_list *chain; // owned
    int apply_inherit;   // _inherit acts only when set
    int show_inherit;    // _is_inherited answers, setters clear marks, only when set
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
};

inline field *rec_fields(const rec_desc *d, void *record) {
    return reinterpret_cast<field *>(static_cast<char *>(record) + d->fields_offset);
}
inline rec_head *rec_head_of(void *record) { return static_cast<rec_head *>(record); }

// Constructor: zero-filled record, fields laid out for the server's major
// version; NULL (with err_memory) when it cannot be allocated.
void *rec_new(const rec_desc *d, int major);
// Loader: takes the chain over (frees it on failure).
void *rec_load(const rec_desc *d, session *s, context_list *chain);
int rec_save(const rec_desc *d, void *record, session *s);
int rec_reset(const rec_desc *d, void *record, session *s);
void rec_destroy(const rec_desc *d, void *record);

// Reads SHOW output into the record (the loader's step 4 and 5); used by
// hand-written loaders that do more around it.
int rec_read_show(const rec_desc *d, void *record, session *s);

// Accessors.
int rec_int_get(const rec_desc *d, void *record, int index);
int rec_int_set(const rec_desc *d, void *record, int index, int value);
const char *rec_str_get(const rec_desc *d, void *record, int index);
int rec_str_set(const rec_desc *d, void *record, int index, const char *value);
long long rec_ll_get(const rec_desc *d, void *record, int index);
int rec_ll_set(const rec_desc *d, void *record, int index, long long value);
const char *rec_bool_str_get(const rec_desc *d, void *record, int index);
int rec_is_inherited(const rec_desc *d, void *record, int index);
int rec_inherit(const rec_desc *d, void *record, session *s, int index);

// Reads one setting back with "SHOW ATTR <key>".
int rec_read_setting(const rec_desc *d, void *record, session *s, int index);

// start_<service>_service / stop_<service>_service.
int rec_service_command(void *record, session *s, const char *command);
