/* Which records are alive.
 *
 * A PHP resource only carries a record's address, and a script may keep the
 * resource after the record was freed (by its destroy function, a removal
 * from the list that owned it, a save that empties a pending queue, ...).
 * So that no script can make the process touch freed memory, every record
 * that can reach PHP announces its birth and its death here, and the PHP
 * wrappers pass on only addresses that are alive under the expected type.
 *
 *   - a constructor calls tvx_record_born(record, "domain") once the record
 *     is complete (type: the record type's name as in the interface, a
 *     string constant);
 *   - whatever frees the record calls tvx_record_dead(record) before free();
 *   - a record lent from inside another allocation (an entry embedded in its
 *     owner) is born with its own type; several types may be alive at one
 *     address, and tvx_record_dead(address) ends all of them;
 *   - the records a listing made and its list owns (the rows of a message
 *     listing) are born together as one group, in a table of their own
 *     sized once, and die together when the list frees them
 *     (tvx_records_born, tvx_records_dead): no slot of the shared table per
 *     record.
 *
 * One process-wide hash table behind one lock; every call is O(1) on
 * average.  A count of deaths, read without the lock, lets a holder that
 * has checked a record skip the table until some record dies. */
#ifndef TAVRIX_ALIVE_H
#define TAVRIX_ALIVE_H

#include <stddef.h>

#include "tavrix/api.h"

/* Internal to the library and its bindings: not exported from the PHP
 * extensions (TVX_INTERNAL). */

TVX_BEGIN_DECLS

/* Records `record` as alive with type `type` (not copied; NULL = any type).
 * A NULL record is ignored.  Returns 0, or -1 when the table could not grow
 * (the record then counts as dead, so it is refused rather than trusted). */
TVX_INTERNAL int tvx_record_born(const void *record, const char *type);

/* Forgets every type alive at `record`.  Unknown or NULL addresses are
 * ignored. */
TVX_INTERNAL void tvx_record_dead(const void *record);

/* 1 when something is alive at `record`, else 0. */
TVX_INTERNAL int tvx_record_alive(const void *record);

/* 1 when `record` is alive under `type` (or was born with type NULL), else
 * 0.  A NULL type asks for any type, like tvx_record_alive. */
TVX_INTERNAL int tvx_record_alive_as(const void *record, const char *type);

/* A number that identifies this life of `record` (every birth at an address
 * gets a new one), or 0 when nothing is alive there.  Holders of borrowed
 * pointers (iterators) compare it to tell their owner from a newer record
 * that happens to sit at the same address. */
TVX_INTERNAL unsigned long long tvx_record_serial(const void *record);

/* The number of the life of `record` under `type` (a record born with type
 * NULL matches any type), or 0 when no such life is alive.  A PHP resource
 * keeps the number its record had when the resource was made, so that a
 * record freed and replaced by another one at the same address is told
 * apart from the record the resource was made for. */
TVX_INTERNAL unsigned long long tvx_record_serial_as(const void *record, const char *type);

/* The deaths so far: the count grows (under the table's lock, after the
 * entries are gone) whenever tvx_record_dead forgets an address, so before
 * any record is freed or another one takes its address; tvx_record_recheck
 * moves it too.  Births leave it alone and never change what
 * tvx_record_serial or tvx_record_serial_as answer for an address already
 * alive.  So a holder that read the count, then found a record alive (with
 * its life number), may take the record as alive with that number for as
 * long as the count reads the same, without asking the table again: read
 * the count before the check, never after. */
TVX_INTERNAL extern unsigned long long tvx_record_deaths_count __attribute__((aligned(8)));

/* Moves the count of deaths without a death: every holder asks the table
 * again at its next check (the PHP bindings do so when a request begins,
 * so that no check of an earlier request is taken on trust). */
TVX_INTERNAL void tvx_record_recheck(void);

static inline unsigned long long tvx_record_deaths(void)
{
    return __atomic_load_n(&tvx_record_deaths_count, __ATOMIC_ACQUIRE);
}

/* The number of live addresses, those of the groups included (tests and
 * leak checks). */
TVX_INTERNAL int tvx_record_count(void);

/* A group of records that live and die together (see the top). */
typedef struct tvx_record_group tvx_record_group;

/* Records the `count` addresses at `records` as alive with type `type`
 * (not copied), all with one life number, and puts the group at the head
 * of *chain (the owner's chain of groups, NULL when empty).  The addresses
 * are copied; none may be alive already, nor be born alone while the group
 * lives.  Returns 0, or -1 when the group could not be allocated (its
 * records then count as dead: refused rather than trusted).  A count of 0
 * makes no group. */
TVX_INTERNAL int tvx_records_born(const void *const *records, size_t count, const char *type,
                                  tvx_record_group **chain);

/* Forgets every record of every group in *chain at once (the count of
 * deaths moves once), frees the groups and empties *chain.  Call it before
 * the records are freed. */
TVX_INTERNAL void tvx_records_dead(tvx_record_group **chain);

TVX_END_DECLS

#endif
