// Records made from one row of a listing and never saved: their struct,
// constructor, destroy functions and getters (see docs/records.md, `row`).
#pragma once

#include "record.h"

// Records made from one row of a listing and never saved (`row` in their
// description: the queue's and the quarantine's messages).  A row is one
// allocation: this head, then the texts of its string settings one after
// the other, each ended by a NUL; the getters give views into it.  A row
// made on its own enters the table of live records when it is handed out
// (rec_row_hand_out); the rows a listing lends out from the list that owns
// them are alive as one group of that list (tvx_records_born, see
// server/queue_impl.h), so that a listing of many rows costs one allocation
// a row and no slot of the table per row.  A handle of a row freed or
// replaced since is refused as that of any record.
constexpr int kRowSettings = 12;
constexpr int kRowNumbers = 4;
struct rec_row {
    unsigned short enabled; // bit i: setting i exists for the server's version
    unsigned short has;     // bit i: string setting i holds a text
    unsigned char lent;     // handed out by its owner: its destroy function refuses it
    unsigned char born;     // announced in the table of live records
    unsigned short at[kRowSettings]; // string i: offset of its text behind the head; 64-bit i: index in number
    long long number[kRowNumbers];
};
// Whether a description is a row record's: it lays out no fields (every
// other record starts with its head, so that its fields never stand at 0).
inline bool rec_is_row(const rec_desc *d) { return d->fields_offset == 0; }

// A row of the description's type for a server of major version `major`:
// values[i] is the text of setting i (NULL: none, as for a setting the
// version has not; such values are dropped).  A 64-bit setting takes the
// leading decimal digits of its text (saturating), 0 when there are none.
// NULL (with err_memory) when it cannot be allocated.  Not yet born.
rec_row *rec_row_new(const rec_desc *d, int major, const char *const *values);
// Announces the row as alive under the description's type (once; a lent
// row lives with its list's group instead); returns it.
rec_row *rec_row_hand_out(const rec_desc *d, rec_row *row);
// Frees a row (announces its death when it was born).
void rec_row_free(rec_row *row);
// The destroy function a script calls, as rec_destroy_checked.
int rec_row_destroy_checked(const rec_desc *d, rec_row *row);
// Getters: as rec_str_get and rec_ll_get on a record whose settings hold the
// same values (a setting the version has not gives the disabled field's
// entry and NULL or 0).
const char *rec_row_str_get(const rec_desc *d, const rec_row *row, int index);
long long rec_row_ll_get(const rec_desc *d, const rec_row *row, int index);

// The leading decimal digits of a listed figure (field.cpp): false when the
// text does not start with one; values beyond 64 bits saturate.
bool decimal_ll(const char *text, long long *out);

// A row's hand-out for the list iterators: TVX_LIST_ITERATOR_NAMED whose
// value function announces the row it gives (ROW_DESC, the row type's
// description); the macro's own value function stays inside the file.
#define TVX_ROW_ITERATOR(prefix, owner_type, owner_name, value_type, header_expr, row_desc)                    \
    extern "C" {                                                                                               \
    static value_type *prefix##_iterator_row(struct prefix##_iterator *it);                                    \
    }                                                                                                          \
    TVX_LIST_ITERATOR_NAMED(prefix##_iterator, prefix##_iterator_begin, prefix##_iterator_has_value,           \
                            prefix##_iterator_row, prefix##_iterator_next, prefix##_iterator_destroy, owner_type,\
                            owner_name, value_type, header_expr, true, "");                                    \
    extern "C" value_type *prefix##_iterator_value(prefix##_iterator *it) {                                    \
        value_type *row = prefix##_iterator_row(it);                                                           \
        if (row)                                                                                               \
            rec_row_hand_out((row_desc), &row->row);                                                           \
        return row;                                                                                            \
    }                                                                                                          \
    static_assert(true, "")
