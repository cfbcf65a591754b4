// A domain's storages: the storage rows of "LIST storages" give each
// storage's identifier and location, the rows of "SHOW StorageInformation"
// the figures of each location.  Both replies are read by one scanner on
// the shared reply loop.
#define TVX_MODULE "domain_storages"
#include "tavrix/storages.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "domain_impl.h"
#include "domain_storage_rec_impl.h"
#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "snapshot_list.h"
#include "storage_scanner.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"

// Builds a list of a domain's storages from two server replies that must be read in order. The
// first reply creates the entries, and the second finds each one again by its location and fills
// in its figures. A shared cell reader drives both passes, and each pass keeps its place in the
// row between cells. Loading is all or nothing: a failure in either pass destroys the list, so a
// caller gets a fully read list or null.
struct domain_storages {
    list_header entries;
};

namespace {

constexpr const char *kType = "domain_storages";

// The location in the text "(file://PATH?QUERY)": PATH, or false when the
// text has no "file://" or no '?' after it.
bool location_of(const char *text, std::string &out) {
    const char *from = strstr(text, "file://");
    if (!from)
        return false;
    from += strlen("file://");
    const char *to = strchr(from, '?');
    if (!to)
        return false;
    out.assign(from, to);
    return true;
}

domain_storage *find_location(domain_storages *all, const char *path) {
    ::list *node = all->entries.first;
    // Stops at a null node or after count steps, whichever comes first, so the walk ends even if
    // the last node links onward.
    for (int i = 0; node && i < all->entries.count; i++, node = node->next) {
        auto *e = static_cast<domain_storage *>(node->value);
        // An entry without a location is skipped; the rest compare byte for byte, so letter case
        // and a trailing slash matter. The first match wins.
        const char *loc = field_string_get(&e->fields[DOMAIN_STORAGE_F_LOCATION]);
        if (loc && strcmp(loc, path) == 0)
            return e;
    }
    return nullptr;
}

// Reads one reply of the scanner; on_cell sees every cell and answers as a
// reply handler does.
template <typename F> int read_cells(tcp_connection *conn, storage_scanner *scanner, F on_cell) {
    return read_text_reply<storage_scanner>(conn, scanner, storage_lex, storage_refill, storage_unread,
                                            [&](int token, const char *text) {
                                                // Only entry tokens reach on_cell, whose result is
                                                // passed back unchanged. Any other token handed to
                                                // this lambda records an error and gives -1.
                                                if (token == TOKEN_ENTRY)
                                                    return on_cell(text);
                                                if (token == TOKEN_ERROR)
                                                    ERR_CLI_ERROR(text ? text : "");
                                                else
                                                    ERR_CLI_RESPONSE(text ? text : "");
                                                return -1;
                                            });
}

int read_list(tcp_connection *conn, storage_scanner *scanner, domain_storages *all) {
    // Cells come in pairs, and this pointer tells which half is due: null means an identifier, set
    // means the location of that entry.
    domain_storage *pending = nullptr;
    int rc = read_cells(conn, scanner, [&](const char *text) {
        if (!pending) {
            pending = domain_storage_create();
            // If storing the identifier fails, pending stays set and the destroy after the loop
            // frees it.
            if (!pending || field_string_set(&pending->fields[DOMAIN_STORAGE_F_USID], text) != 0)
                return -1;
            return 0;
        }
        std::string location;
        domain_storage *e = pending;
        // Cleared before anything can fail: from here the entry is either appended or destroyed
        // below, and the final destroy must not free it again.
        pending = nullptr;
        // Appending comes last, so only an entry with both fields enters the list, and a failed
        // step leaves it to be freed here.
        if (!location_of(text, location) ||
            field_string_set(&e->fields[DOMAIN_STORAGE_F_LOCATION], location.c_str()) != 0 ||
            list_append_not_null(&all->entries, e) != 0) {
            domain_storage_destroy(e);
            return -1;
        }
        return 0;
    });
    domain_storage_destroy(pending); // waiting for its location: not added
    return rc;
}

int read_information(tcp_connection *conn, storage_scanner *scanner, domain_storages *all) {
    static const int kFigures[] = {DOMAIN_STORAGE_F_MAX_FILE_SIZE, DOMAIN_STORAGE_F_MAX_FILE_COUNT,
                                   DOMAIN_STORAGE_F_TOTAL, DOMAIN_STORAGE_F_USED};
    // A row has six cells: 0 is the location, 1 to 4 are figures and 5 is dropped. Cell 3, for
    // example, goes to kFigures[2], the total.
    int position = 0;
    domain_storage *current = nullptr;
    return read_cells(conn, scanner, [&](const char *text) {
        if (position == 0) {
            // This cell must equal the bare path cut out of the first reply; a location not in the
            // list fails the whole load.
            current = find_location(all, text);
            if (!current)
                return -1;
            position = 1;
            return 0;
        }
        // current is not null here, because position leaves 0 only after a match.
        if (position <= 4) {
            // A figure saturates at the getter's limit.
            if (field_set(&current->fields[kFigures[position - 1]], text) != 0)
                return -1;
            position++;
            return 0;
        }
        position = 0; // the Expandable column is not kept
        return 0;
    });
}

} // namespace

TVX_LIST_ITERATOR(domain_storage, domain_storages, "domain_storages", domain_storage, &owner->entries);

extern "C" {

domain_storage *domain_storage_create(void) {
    return static_cast<domain_storage *>(snapshot_entry_create(&domain_storage_desc));
}

// Takes void * so that it can be handed to snapshot_create as the entry destructor.
int domain_storage_destroy(void *entry) { return snapshot_entry_destroy(&domain_storage_desc, entry); }

domain_storages *domain_storages_create(void) {
    return snapshot_create<domain_storages>(kType, domain_storage_destroy);
}

int domain_storages_destroy(domain_storages *all) { return snapshot_destroy(all, kType); }

domain_storages *domain_storages_load(session *s, context_list *chain) {
    // The null test comes first because the version is read from the session. Major version 4 is
    // refused and 5 accepted.
    if (!s || version_major(s) <= 4)
        return nullptr;
    domain_storages *all = domain_storages_create();
    if (!all)
        return nullptr;
    storage_scanner *scanner = nullptr;
    if (storagelex_init(&scanner) != 0) {
        domain_storages_destroy(all);
        return nullptr;
    }
    tcp_connection *conn = session_connection_get(s);
    // The && chain fixes the order: enter the context, then send each command and read its reply
    // before the next is sent. The first failure skips the rest.
    bool ok = session_context_ensure(s, chain) == 0 && qor_tcp_write_string(conn, "LIST storages\r\n") == 0 &&
              read_list(conn, scanner, all) == 0 &&
              qor_tcp_write_string(conn, "SHOW StorageInformation\r\n") == 0 &&
              read_information(conn, scanner, all) == 0;
    // Freed before the result is tested, so success and failure both release it.
    storagelex_destroy(scanner);
    if (!ok) {
        domain_storages_destroy(all);
        return nullptr;
    }
    return all;
}

domain_storages *domain_storages_get(domain *d, session *s) {
    context_list *chain = tvx_child_getter_chain(d, domain_chain(d), s, "domain", tvx_gate{5, 0}, false, CONTEXT_NONE,
                                                 nullptr, nullptr);
    if (!chain)
        return nullptr;
    domain_storages *all = domain_storages_load(s, chain);
    // The chain is needed only during the load and is destroyed whether or not a list came back.
    context_list_destroy(chain);
    return all;
}

} // extern "C"
