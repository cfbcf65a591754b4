// The queue, the quarantine and their filters inside the library, and the
// reader of the message listings that all four share.
#pragma once

#include <cstring>
#include <vector>

#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "protocol/session_impl.h"
#include "quarantine_item_rec_impl.h"
#include "queue_item_rec_impl.h"
#include "server/queue_scanner.h"
#include "tavrix/error.h"
#include "tavrix/queue.h"

struct queue {
    context_list *list_context;    // owned: listing and single-message actions
    context_list *command_context; // owned: FORCE QUEUE
    list_header items;             // queue_item, appended by every listing
    int version;                   // the server's major version
};

struct quarantine {
    context_list *quarantine_context; // owned: the queue's list context and ENTER QUARANTINE
    list_header items;                // quarantine_item
    int version;
};

namespace tvx {

// Cells of one listing row: the widest row has ten, each cut to 255 bytes.
constexpr int kListingMaxCells = 10;
constexpr int kListingCellSize = 256;
// Rows before major version 5 have seven cells, from version 5 on ten.
constexpr int kRowCells4 = 7;
constexpr int kRowCells5 = 10;

// The scanner calls of the two listings.
struct queue_listing {
    using scanner = queue_scanner;
    static int init(scanner **h) { return queuelex_init(h); }
    static void destroy(scanner *h) { queuelex_destroy(h); }
    static int lex(scanner *h, const char **text) { return queue_lex(h, text); }
    static int take(scanner *h, const char **cells, int room) { return queue_take_cells(h, cells, room); }
    static int refill(tcp_connection *conn, scanner *h) { return queue_refill(conn, h); }
    static int unread(scanner *h) { return queue_unread(h); }
};

struct quarantine_listing {
    using scanner = quarantine_scanner;
    static int init(scanner **h) { return quarantinelex_init(h); }
    static void destroy(scanner *h) { quarantinelex_destroy(h); }
    static int lex(scanner *h, const char **text) { return quarantine_lex(h, text); }
    static int take(scanner *h, const char **cells, int room) { return quarantine_take_cells(h, cells, room); }
    static int refill(tcp_connection *conn, scanner *h) { return quarantine_refill(conn, h); }
    static int unread(scanner *h) { return quarantine_unread(h); }
};

// One row being read.  A cell read on its own is copied (its text lasts
// until the scanner's next call); the cells of a row the scanner read whole
// are taken where they stand, as they last until the row's end.
struct listing_row {
    char cells[kListingMaxCells][kListingCellSize];
    const char *view[kListingMaxCells];
    int count = 0;

    // Appends a cell cut to 255 bytes; false when the row is already full.
    bool add(const char *text) {
        if (count >= kListingMaxCells)
            return false;
        size_t n = strnlen(text, kListingCellSize - 1);
        memcpy(cells[count], text, n);
        cells[count][n] = '\0';
        view[count] = cells[count];
        count++;
        return true;
    }

    // Appends a cell of a row read whole (writable text), cut to 255 bytes
    // where it stands.
    bool add_in_place(char *text) {
        if (count >= kListingMaxCells)
            return false;
        if (strnlen(text, kListingCellSize) == kListingCellSize)
            text[kListingCellSize - 1] = '\0';
        view[count++] = text;
        return true;
    }
};

// Appends a cell to the row (in place or copied, see listing_row), and in
// the ten-cell format the empty cell that follows one that begins "As soon
// as".  False when the row has no room for it.
inline bool listing_cell(listing_row &row, const char *text, bool in_place, int width) {
    if (row.count >= width || !(in_place ? row.add_in_place(const_cast<char *>(text)) : row.add(text)))
        return false;
    return width != kRowCells5 || strncmp(text, "As soon as", 10) != 0 || (row.count < width && row.add(""));
}

// The next schedule of a ten-cell row read whole, its date and time
// standing as the server sent them (", " between them): joined where they
// stand when the joined text fits the 99 characters a next schedule keeps,
// so that the row's maker copies it once; else left to the maker.
inline void listing_join_schedule(listing_row &row) {
    char *date = const_cast<char *>(row.view[7]);
    const char *time = row.view[8];
    size_t n = strlen(date);
    if (!*time || time != date + n + 2 || date[n + 1] != ' ' || n + 2 + strlen(time) > 99)
        return;
    date[n] = ',';
    row.view[8] = "";
}

// Reads one listing: brings the CLI into `chain`, sends `command`, and hands
// every row of exactly `width` cells to on_row (0 to go on, -1 to fail the
// listing).  on_started runs once the first token of the reply came.  In
// the ten-cell format a cell that begins "As soon as" (a next schedule that
// is not a date) is followed by an added empty cell.  Cells beyond the
// width, a row of another width or a refused row fail the listing, and the
// rest of the reply is read and dropped (read_reply), so that the next
// command reads its own reply.  An error status is recorded as "CLI command
// error", a character out of place as "Invalid response", both under
// `module`.  0 when the listing ended with the success status and nothing
// failed, else -1.
template <typename Listing, typename Started, typename OnRow>
int read_listing(session *s, context_list *chain, const char *command, int width, const char *module,
                 Started on_started, OnRow on_row) {
    typename Listing::scanner *scanner = nullptr;
    if (Listing::init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int status = session_context_ensure(s, chain);
    if (status == 0)
        status = qor_tcp_write_string(conn, command);
    if (status != 0) {
        Listing::destroy(scanner);
        return -1;
    }
    listing_row row;
    bool started = false;
    bool whole = true; // every cell of the row stands in the scanner's buffer
    const char *text = nullptr;
    auto next = [&] {
        text = nullptr;
        int token = Listing::lex(scanner, &text);
        if (token != 0 && !started) {
            started = true;
            on_started();
        }
        return token;
    };
    auto on_token = [&](int token) {
        switch (token) {
        case QUEUE_T_CELL: {
            const char *rest[kListingMaxCells + 1];
            int taken = Listing::take(scanner, rest, kListingMaxCells + 1);
            whole = whole && taken >= 0;
            if (!listing_cell(row, text, taken >= 0, width))
                return -1;
            for (int i = 0; i < taken; i++)
                if (!listing_cell(row, rest[i], true, width))
                    return -1;
            return 0;
        }
        case QUEUE_T_ROW_END: {
            int count = row.count;
            bool joinable = whole;
            row.count = 0;
            whole = true;
            if (count == 0)
                return 0;
            if (count != width)
                return -1;
            if (joinable && width == kRowCells5)
                listing_join_schedule(row);
            return on_row(row.view);
        }
        case QUEUE_T_ERROR:
            err_cli_error(module, __LINE__, text ? text : "");
            return -1;
        default:
            err_cli_response(module, __LINE__, text ? text : "");
            return -1;
        }
    };
    status = read_reply(
        conn, next, [&] { return Listing::refill(conn, scanner); }, [&] { return Listing::unread(scanner); },
        on_token);
    Listing::destroy(scanner);
    return status;
}

// The rows a listing appends to the list that owns them: lent from then on
// (their destroy function refuses them), and alive as one group from the
// end of the listing until the list frees them (tvx_records_born), so that
// a listing of many rows costs no slot of the table of live records per
// row.
template <typename Item> class row_appender {
  public:
    row_appender(list_header *items, int (*destroy)(void *), const char *type)
        : items_(items), destroy_(destroy), type_(type) {}
    row_appender(const row_appender &) = delete;
    row_appender &operator=(const row_appender &) = delete;
    ~row_appender() { born(); }

    // Appends an item made from a row; frees it when it cannot.
    int append(Item *item) {
        if (!item)
            return -1;
        if (list_append_not_null(items_, item) != 0) {
            destroy_(item);
            return -1;
        }
        item->row.lent = 1;
        try {
            made_.push_back(item);
        } catch (...) {
            return -1; // the row stays in its list, never alive: its handle is refused
        }
        return 0;
    }

    // The rows appended so far are born as one group.
    void born() {
        tvx_records_born(made_.data(), made_.size(), type_, &items_->alive);
        made_.clear();
    }

  private:
    list_header *items_;
    int (*destroy_)(void *);
    const char *type_;
    std::vector<const void *> made_;
};

// Messages made from the rows of a listing, not yet announced (the public
// loaders announce theirs at once, the iterators when they hand one out):
// seven cells (before version 5) or ten.
queue_item *queue_item_row(int version, const char *const *cells);
queue_item *queue_item_row_5(int version, const char *const *cells);
quarantine_item *quarantine_item_row(const char *const *cells);

// A message ID that may stand on a command line: one word, and not the name
// the server gives the last filter result.
bool message_id_usable(const char *id);

} // namespace tvx
