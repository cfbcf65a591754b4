// Records made from one row of a listing (see row.h).
#define TVX_MODULE "record"
#include "row.h"

#include <cstdlib>
#include <cstring>

#include "tavrix/alive.h"
#include "tavrix/error.h"

namespace {

// Whether a setting is enabled for a record that lives nowhere (no chain),
// as record.cpp's setting_enabled decides it: the version alone gates it.
bool enabled_for(const rec_setting &s, int major) {
    // The version range is half open and 0 means no bound: since 5 and until 8 admits 5, 6 and 7.
    // A setting tied to certain kinds is off, as a row has no chain to match.
    return (!s.since || major >= s.since) && (!s.until || major < s.until) && !s.in_kinds && !s.owner_kinds;
}

} // namespace

// Works in two passes, the first measuring and the second filling. Both must pick the same
// settings, or the texts would not fit the single allocation. For the values "ab", "42" (64-bit)
// and "c", all enabled, the lengths are 3, 0 and 2, at becomes 0, 0, 3, number[0] is 42 and has is
// 5.
rec_row *rec_row_new(const rec_desc *d, int major, const char *const *values) {
    size_t lengths[kRowSettings] = {};
    size_t size = sizeof(rec_row);
    unsigned enabled = 0;
    for (int i = 0; i < d->count && i < kRowSettings; i++) {
        if (!enabled_for(d->settings[i], major))
            continue;
        enabled |= 1u << i;
        // The NUL is counted, so an empty text has length 1 and stays distinct from a missing one,
        // whose length is 0.
        if (d->settings[i].kind != REC_LL && values[i]) {
            lengths[i] = strlen(values[i]) + 1;
            size += lengths[i];
        }
    }
    auto *row = static_cast<rec_row *>(malloc(size));
    if (!row) {
        err_memory(d->module, __LINE__, (int)size);
        return nullptr;
    }
    row->enabled = static_cast<unsigned short>(enabled);
    row->has = 0;
    row->lent = 0;
    row->born = 0;
    char *text = reinterpret_cast<char *>(row + 1);
    size_t used = 0;
    int numbers = 0;
    for (int i = 0; i < kRowSettings; i++) {
        row->at[i] = 0;
        if (i >= d->count || !(enabled & (1u << i)))
            continue;
        if (d->settings[i].kind == REC_LL) {
            long long v = 0;
            if (numbers >= kRowNumbers)
                continue;
            if (!values[i] || !decimal_ll(values[i], &v))
                v = 0;
            row->at[i] = static_cast<unsigned short>(numbers);
            row->number[numbers++] = v;
        } else if (lengths[i]) {
            memcpy(text + used, values[i], lengths[i]);
            row->at[i] = static_cast<unsigned short>(used);
            row->has |= static_cast<unsigned short>(1u << i);
            used += lengths[i];
        }
    }
    return row;
}

// If the announcement fails, the row is still returned with born at 0, and rec_row_free then
// announces no death.
rec_row *rec_row_hand_out(const rec_desc *d, rec_row *row) {
    if (row && !row->born && !row->lent && tvx_record_born(row, d->type) == 0)
        row->born = 1;
    return row;
}

void rec_row_free(rec_row *row) {
    if (!row)
        return;
    // Comes before the free, so that the table does not list an address the allocator may hand out
    // again.
    if (row->born)
        tvx_record_dead(row);
    free(row);
}

int rec_row_destroy_checked(const rec_desc *d, rec_row *row) {
    if (!row)
        return -1;
    // The table is asked first, so lent is read only from a row known to be alive.
    if (!tvx_record_alive_as(row, d->type) || row->lent) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    rec_row_free(row);
    return 0;
}

const char *rec_row_str_get(const rec_desc *d, const rec_row *row, int index) {
    if (!row) {
        err_arg(d->module, __LINE__, d->name);
        return nullptr;
    }
    if (!(row->enabled & (1u << index))) {
        // An empty field stands in for the missing setting, so the caller gets the field getter's
        // own answer for a disabled one.
        field disabled{};
        return field_string_get(&disabled);
    }
    return row->has & (1u << index) ? reinterpret_cast<const char *>(row + 1) + row->at[index] : nullptr;
}

long long rec_row_ll_get(const rec_desc *d, const rec_row *row, int index) {
    if (!row) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    if (!(row->enabled & (1u << index))) {
        field disabled{};
        return field_ll_get(&disabled);
    }
    // For a 64-bit setting at holds a position in number, not a text offset.
    return row->number[row->at[index]];
}

