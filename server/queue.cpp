// The message queue and the quarantine: their contexts, their listings and
// the actions on single messages.
#define TVX_MODULE "queue"
#include "queue_impl.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "tavrix/alive.h"
#include "tavrix/helper.h"

namespace tvx {

// Reads the message queue and the quarantine into lists of items and sends commands that act on
// one message or on the whole queue. An owner record keeps its context chains and its items, and
// its version picks the commands and the row layout. Listings turn rows of cells into items, while
// the single-message functions meet in message_action, which checks the arguments, enters the
// owner's context and only then sends the command. An ID must be one plain word other than
// "lastfilter", in either case, since the CLI takes that word for the last filter result.
bool message_id_usable(const char *id) {
    return id && *id && value_fits_word(id) && strcasecmp(id, "lastfilter") != 0;
}

} // namespace tvx

namespace {

// The next schedule of a ten-cell row: the date, ", " and the time when the
// time cell is not empty, cut to 99 characters (the date itself when that
// is all of it).
const char *next_schedule(char (&out)[100], const char *date, const char *time) {
    // One byte is held back for the terminator, so at most 99 characters are copied. For "Mon" and
    // "10:30", n goes from 3 to 5 to 10 and the result is "Mon, 10:30". The date must not be null;
    // the time may be.
    const size_t room = sizeof out - 1;
    size_t n = strnlen(date, room);
    // date[n] is zero only when the whole date fitted. In that case the caller gets its own
    // pointer back and the buffer stays unwritten, so the result lives no longer than the
    // shorter-lived of the two.
    if ((!time || !*time) && !date[n])
        return date;
    memcpy(out, date, n);
    if (time && *time) {
        for (const char *part : {", ", time}) {
            // The room left shrinks with each part. A date of 98 characters leaves space for the
            // comma alone, and the time then adds nothing.
            size_t k = strnlen(part, room - n);
            memcpy(out + n, part, k);
            n += k;
        }
    }
    out[n] = '\0';
    return out;
}

template <typename Item> Item *row_item(const rec_desc *d, int version, const char *const *values) {
    // The cast relies on the row being at the very start of the item.
    return reinterpret_cast<Item *>(rec_row_new(d, version, values));
}

// A message made on its own is announced at once.
template <typename Item> Item *announced(const rec_desc *d, Item *item) {
    // A null item, from a row that could not be made, passes through unchanged. The listings call
    // the row builders directly and do not come through here.
    if (item)
        rec_row_hand_out(d, &item->row);
    return item;
}

bool live(session *s) { return session_is_open(s); }

// The single-message commands of the queue and the quarantine: checks the
// arguments (recording an entry for each one missing), the version and the
// ID, brings the CLI into the chain and sends the command with the ID.
struct action_args {
    const char *module;
    const void *owner;
    const char *owner_name;
    session *s;
    const char *id;
    // Kept apart from id because an item that was passed may still yield a null ID. That case gets
    // past the missing-argument checks and is refused later by message_id_usable.
    bool id_given;        // an ID or an item was passed
    const char *id_name;  // label of a missing or refused ID
    int version;
    context_list *chain;
};

int message_action(const action_args &a, const char *format) {
    // The three missing-argument checks run to the end before returning, so one call can record up
    // to three entries.
    bool ok = true;
    if (!a.id_given) {
        err_arg(a.module, __LINE__, a.id_name);
        ok = false;
    }
    if (!a.owner) {
        err_arg(a.module, __LINE__, a.owner_name);
        ok = false;
    }
    if (!a.s) {
        err_arg(a.module, __LINE__, "session");
        ok = false;
    }
    if (!ok)
        return -1;
    // Servers before version 5 get no single-message command; the call fails without an entry.
    if (a.version < 5)
        return -1;
    // Here the session was passed but is not open, which is reported under the same label as a
    // missing one.
    if (!live(a.s)) {
        err_arg(a.module, __LINE__, "session");
        return -1;
    }
    if (!tvx::message_id_usable(a.id)) {
        err_arg(a.module, __LINE__, a.id_name);
        return -1;
    }
    // The context decides what the command acts on: the same DELETE text removes a message from
    // the queue or from the quarantine. Sending it without this step would run it wherever the CLI
    // happens to be.
    if (session_context_ensure(a.s, a.chain) != 0)
        return -1;
    return do_command(session_connection_get(a.s), format, a.id, "", "");
}

} // namespace

namespace {
int queue_action(const char *id, bool id_given, const char *id_name, queue *q, session *s, const char *format) {
    // A null queue becomes version 0 and a null chain so that the arguments can be built;
    // message_action reports it before using either. The listing chain is used here, not the
    // command chain.
    return message_action({"queue", q, "queue", s, id, id_given, id_name, q ? q->version : 0,
                           q ? q->list_context : nullptr},
                          format);
}
const char *queue_item_id(queue_item *item) {
    return item ? rec_row_str_get(&queue_item_desc, &item->row, QUEUE_ITEM_F_ID) : nullptr;
}
} // namespace

namespace {
int quarantine_action(const char *id, bool id_given, const char *id_name, quarantine *qr, session *s,
                      const char *format) {
    // The module is named outright because entries made here belong to "quarantine", while this
    // file's TVX_MODULE is "queue".
    return message_action({"quarantine", qr, "quarantine", s, id, id_given, id_name, qr ? qr->version : 0,
                           qr ? qr->quarantine_context : nullptr},
                          format);
}
const char *quarantine_item_id(quarantine_item *item) {
    return item ? rec_row_str_get(&quarantine_item_desc, &item->row, QUARANTINE_ITEM_F_ID) : nullptr;
}
} // namespace

namespace tvx {

// Seven cells: ID, sender, recipients, status, size, received date (kept
// by version 4 only), next schedule.
queue_item *queue_item_row(int version, const char *const *c) {
    // The values stand in the order of the item's field indexes, not of the cells. The retries and
    // age fields, last in that order, get no initialiser here and so become null.
    const char *values[QUEUE_ITEM_F_COUNT] = {c[0], c[1], c[2], c[3], c[4], version == 4 ? c[5] : nullptr, c[6]};
    return row_item<queue_item>(&queue_item_desc, version, values);
}

// Ten cells: number, ID, sender, status, size, retries, age, date and time
// of the next schedule, recipients.  A listing of ten cells from a server
// that keeps no retries or age leaves those two disabled.
queue_item *queue_item_row_5(int version, const char *const *c) {
    // This buffer ends with the function, so the row must not keep a pointer into it.
    char when[100];
    // Cell 0, the row number, is dropped. The null stands in the place of the received date, which
    // this layout does not carry, and the recipients move from the last cell to the third field.
    const char *values[QUEUE_ITEM_F_COUNT] = {c[1], c[2], c[9], c[3], c[4], nullptr, next_schedule(when, c[7], c[8]),
                                              c[5], c[6]};
    return row_item<queue_item>(&queue_item_desc, version, values);
}

quarantine_item *quarantine_item_row(const char *const *c) {
    char when[100];
    // The field order differs from that of a queue item: c[9] goes fourth instead of third, and
    // there is no slot for a received date. Reusing the queue's order would put values in the
    // wrong fields.
    const char *values[QUARANTINE_ITEM_F_COUNT] = {c[1], c[2], c[3], c[9], c[4], next_schedule(when, c[7], c[8]),
                                                   c[5], c[6]};
    return row_item<quarantine_item>(&quarantine_item_desc, 5, values);
}

} // namespace tvx

TVX_ROW_ITERATOR(queue_item, queue, "queue", queue_item, &owner->items, &queue_item_desc);
TVX_ROW_ITERATOR(quarantine_item, quarantine, "quarantine", quarantine_item, &owner->items, &quarantine_item_desc);

extern "C" {

// ---------------------------------------------------------------- items

queue_item *queue_item_load(int version, const char *const *c) {
    return announced(&queue_item_desc, tvx::queue_item_row(version, c));
}

queue_item *queue_item_load_5(int version, const char *const *c) {
    return announced(&queue_item_desc, tvx::queue_item_row_5(version, c));
}

// An item its queue (or a filter) lists is lent: only the list frees it.
int queue_item_destroy(queue_item *item) {
    return item ? rec_row_destroy_checked(&queue_item_desc, &item->row) : -1;
}

// The lists' element destroy function.
int queue_item_destroy2(void *item) {
    if (!item)
        return -1;
    // Frees without the check made by queue_item_destroy, because the list has to be able to free
    // the very items it lends out.
    rec_row_free(&static_cast<queue_item *>(item)->row);
    return 0;
}

quarantine_item *quarantine_item_load(const char *const *c) {
    return announced(&quarantine_item_desc, tvx::quarantine_item_row(c));
}

int quarantine_item_destroy(quarantine_item *item) {
    return item ? rec_row_destroy_checked(&quarantine_item_desc, &item->row) : -1;
}

int quarantine_item_destroy2(void *item) {
    if (!item)
        return -1;
    rec_row_free(&static_cast<quarantine_item *>(item)->row);
    return 0;
}

// ---------------------------------------------------------------- queue

queue *queue_create(int version) {
    // The zeroed memory leaves both chains null. A queue made by this function alone has no
    // contexts; queue_load sets them.
    auto *q = static_cast<queue *>(calloc(1, sizeof(queue)));
    if (!q) {
        ERR_MEMORY(sizeof(queue));
        return nullptr;
    }
    q->items = list_header_init(queue_item_destroy2);
    q->version = version;
    tvx_record_born(q, "queue");
    return q;
}

queue *queue_load(session *s, context_list *list_chain, context_list *command_chain) {
    // With an argument missing, nothing is taken over and the chains stay with the caller. Past
    // this check both belong to this function, which frees them if the queue cannot be made.
    if (!s || !list_chain || !command_chain)
        return nullptr;
    queue *q = queue_create(version_major(s));
    if (!q) {
        context_list_destroy(list_chain);
        context_list_destroy(command_chain);
        return nullptr;
    }
    q->list_context = list_chain;
    q->command_context = command_chain;
    return q;
}

queue *server_config_queue(session *s) {
    if (!s) {
        ERR_ARG("session");
        return nullptr;
    }
    context_list *root = session_context_get(s);
    if (!root)
        return nullptr;
    // Up to version 4, listing and commands live in different menus: REPORTING for the one,
    // COMMANDS and then SERVER for the other. From version 5 both chains enter QUEUE, but they
    // keep separate context kinds.
    bool old = version_major(s) <= 4;
    context_list *list_chain =
        context_list_create_chain(root, CONTEXT_QUEUE, old ? "ENTER REPORTING\r\n" : "ENTER QUEUE\r\n", "BACK\r\n");
    context_list *command_chain = context_list_create_chain(root, CONTEXT_QUEUE_COMMAND,
                                                            old ? "ENTER COMMANDS\r\n" : "ENTER QUEUE\r\n", "BACK\r\n");
    // The older command chain needs a second node. If it cannot be added, the half-built chain is
    // freed and set to null, so the shared check below also frees the listing chain.
    if (command_chain && old && !context_list_append(command_chain, CONTEXT_QUEUE_COMMAND, "ENTER SERVER\r\n", "BACK\r\n")) {
        context_list_destroy(command_chain);
        command_chain = nullptr;
    }
    if (!list_chain || !command_chain) {
        context_list_destroy(list_chain);
        context_list_destroy(command_chain);
        return nullptr;
    }
    return queue_load(s, list_chain, command_chain);
}

int queue_destroy(queue *q) {
    if (!q)
        return -1;
    tvx_record_dead(q);
    // Frees the items through queue_item_destroy2, so item pointers lent from this queue end here.
    list_header_destroy(&q->items);
    context_list_destroy(q->list_context);
    context_list_destroy(q->command_context);
    free(q);
    return 0;
}

int queue_get_ver(queue *q) { return q ? q->version : -1; }

context_list *queue_get_context(queue *q) { return q ? q->list_context : nullptr; }

int queue_load_items(queue *q, session *s) {
    if (!q)
        return -1;
    if (!live(s)) {
        ERR_ARG("session");
        return -1;
    }
    bool five = q->version >= 5;
    int version = q->version;
    tvx::row_appender<queue_item> rows(&q->items, queue_item_destroy2, queue_item_desc.type);
    // The command, the cell pattern and the row builder must agree: ten cells from version 5 on,
    // seven before. The empty callback leaves the items alone, where the filter's apply passes one
    // that empties its list.
    return tvx::read_listing<tvx::queue_listing>(
        s, q->list_context, five ? "LIST\r\n" : "VIEW QUEUE\r\n", five ? tvx::kRowCells5 : tvx::kRowCells4,
        "queue", [] {},
        [&](const char *const *cells) {
            return rows.append(five ? tvx::queue_item_row_5(version, cells) : tvx::queue_item_row(version, cells));
        });
}

int queue_force_delivery(queue *q, session *s) {
    if (!q)
        ERR_ARG("queue");
    if (!s)
        ERR_ARG("session");
    if (!q || !s)
        return -1;
    // This uses the command chain, unlike the single-message actions, and has no version limit, so
    // it also works through the COMMANDS and SERVER menus of older servers.
    if (!live(s) || session_context_ensure(s, q->command_context) != 0)
        return -1;
    return do_command(session_connection_get(s), "FORCE QUEUE\r\n", "", "", "");
}


int queue_delete_message(queue_item *item, queue *q, session *s) {
    // A null item yields a null ID and a false id_given, so it is reported as a missing argument
    // and not as an unusable ID.
    return queue_action(queue_item_id(item), item != nullptr, "queue item", q, s, "DELETE %s\r\n");
}
int queue_retry_message(queue_item *item, queue *q, session *s) {
    return queue_action(queue_item_id(item), item != nullptr, "queue item", q, s, "RETRY %s\r\n");
}
int queue_send_ndr_for_message(queue_item *item, queue *q, session *s) {
    return queue_action(queue_item_id(item), item != nullptr, "queue item", q, s, "NDR %s\r\n");
}
int queue_delete_message_by_id(const char *id, queue *q, session *s) {
    return queue_action(id, id != nullptr, "queue item Id", q, s, "DELETE %s\r\n");
}
int queue_retry_message_by_id(const char *id, queue *q, session *s) {
    return queue_action(id, id != nullptr, "queue mail id", q, s, "RETRY %s\r\n");
}
int queue_send_ndr_for_message_by_id(const char *id, queue *q, session *s) {
    return queue_action(id, id != nullptr, "queue mail id", q, s, "NDR %s\r\n");
}

// ---------------------------------------------------------------- quarantine

quarantine *quarantine_create(int version) {
    auto *qr = static_cast<quarantine *>(calloc(1, sizeof(quarantine)));
    if (!qr) {
        err_memory("quarantine", __LINE__, (int)sizeof(quarantine));
        return nullptr;
    }
    qr->items = list_header_init(quarantine_item_destroy2);
    qr->version = version;
    tvx_record_born(qr, "quarantine");
    return qr;
}

quarantine *quarantine_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    // From here on the chain is owned: it is kept in the record, or freed when the record cannot
    // be made.
    quarantine *qr = quarantine_create(version_major(s));
    if (!qr) {
        context_list_destroy(chain);
        return nullptr;
    }
    qr->quarantine_context = chain;
    return qr;
}

quarantine *queue_quarantine_get(queue *q, session *s) {
    if (!s)
        ERR_ARG("session");
    if (!q || !s || !live(s))
        return nullptr;
    // The quarantine is entered from inside the queue's listing context, so its node is placed
    // below that chain.
    context_list *chain =
        context_list_create_chain(q->list_context, CONTEXT_QUARANTINE, "ENTER QUARANTINE\r\n", "BACK\r\n");
    if (!chain)
        return nullptr;
    // The context is entered at once, so a server that refuses it gives null here instead of a
    // record whose later calls would fail.
    if (session_context_ensure(s, chain) != 0) {
        context_list_destroy(chain);
        return nullptr;
    }
    return quarantine_load(s, chain);
}

int quarantine_destroy(quarantine *qr) {
    if (!qr)
        return -1;
    tvx_record_dead(qr);
    list_header_destroy(&qr->items);
    context_list_destroy(qr->quarantine_context);
    free(qr);
    return 0;
}

int quarantine_get_ver(quarantine *qr) { return qr ? qr->version : -1; }

context_list *quarantine_get_context(quarantine *qr) { return qr ? qr->quarantine_context : nullptr; }

int quarantine_load_items(quarantine *qr, session *s) {
    if (!qr)
        return -1;
    if (!live(s)) {
        err_arg("quarantine", __LINE__, "session");
        return -1;
    }
    tvx::row_appender<quarantine_item> rows(&qr->items, quarantine_item_destroy2, quarantine_item_desc.type);
    return tvx::read_listing<tvx::quarantine_listing>(
        s, qr->quarantine_context, "LIST\r\n", tvx::kRowCells5, "quarantine", [] {},
        [&](const char *const *cells) { return rows.append(tvx::quarantine_item_row(cells)); });
}


int quarantine_delete_message(quarantine_item *item, quarantine *qr, session *s) {
    // These four functions share the path of the queue's actions but run in the quarantine's
    // context. DELIVER is offered only here, RETRY and NDR only for the queue.
    return quarantine_action(quarantine_item_id(item), item != nullptr, "quarantine item", qr, s, "DELETE %s\r\n");
}
int quarantine_deliver_message(quarantine_item *item, quarantine *qr, session *s) {
    return quarantine_action(quarantine_item_id(item), item != nullptr, "quarantine item", qr, s, "DELIVER %s\r\n");
}
int quarantine_delete_message_by_id(const char *id, quarantine *qr, session *s) {
    return quarantine_action(id, id != nullptr, "quarantine item Id", qr, s, "DELETE %s\r\n");
}
int quarantine_deliver_message_by_id(const char *id, quarantine *qr, session *s) {
    return quarantine_action(id, id != nullptr, "quarantine item Id", qr, s, "DELIVER %s\r\n");
}

} // extern "C"
