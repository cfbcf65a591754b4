// The server's domain activation requests: the rows of the listing at the
// top level, each split at " - " into its location and its status, and the
// command that empties the server's list.
#define TVX_MODULE "domain_activation_requests"
#include "tavrix/activation_requests.h"

#include <cstdlib>
#include <cstring>

#include "domain_activation_request_rec_impl.h"
#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "protocol/scanners.h"
#include "protocol/session_impl.h"
#include "snapshot_list.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

// Holds the entries of one listing as fetched. Clearing the server's list later does not change
// them.
struct domain_activation_requests {
    list_header entries;
};

namespace {

constexpr const char *kType = "domain_activation_requests";
// Lowest major version for which the listing and the clearing command are sent.
constexpr int kSince = 5;

// A row "LOCATION - STATUS": split at the first " - ", so that a location
// may hold hyphens (and blanks); the status is the rest of the row as it
// stands.  The scanner drops the blanks around a row, so a row that begins
// with "- " has an empty location.  NULL when the row has no separator.
domain_activation_request *split_row(const char *row) {
    // Starts with the case of an empty location: for "- open" the separator is the row's start,
    // the location has length 0 and the status begins at offset 2.
    const char *sep = row;
    size_t status_at = 2;
    if (strncmp(row, "- ", 2) != 0) {
        // For "A-B - open" the separator is found at index 3, so the location is "A-B" and the
        // status starts 3 further on. "a - b - c" gives "a" and "b - c".
        sep = strstr(row, " - ");
        status_at = 3;
    }
    if (!sep)
        return nullptr;
    domain_activation_request *e = create_request();
    if (!e)
        return nullptr;
    // The location is cut from the middle of the row and needs a terminated copy, which is freed
    // once the field has been set. The status runs to the row's end and can be passed as it
    // stands.
    char *location = strndup(row, static_cast<size_t>(sep - row));
    if (!location) {
        ERR_MEMORY(sep - row + 1);
        destroy_request(e);
        return nullptr;
    }
    int rc = field_string_set(&e->fields[DOMAIN_ACTIVATION_REQUEST_F_LOCATION], location);
    free(location);
    // A failed location skips the status, and either failure destroys the entry, so no half-filled
    // request is returned.
    if (rc != 0 || field_string_set(&e->fields[DOMAIN_ACTIVATION_REQUEST_F_STATUS], sep + status_at) != 0) {
        destroy_request(e);
        return nullptr;
    }
    return e;
}

} // namespace

TVX_LIST_ITERATOR_NAMED(domain_activation_requests_iterator, domain_activation_request_iterator_begin,
                        domain_activation_requests_iterator_has_value, domain_activation_request_iterator_value,
                        domain_activation_requests_iterator_next, domain_activation_requests_iterator_destroy,
                        domain_activation_requests, "domain_activation_requests", domain_activation_request,
                        &owner->entries, true, "");

extern "C" {

// Entries are made and destroyed through the same record description; split_row uses this pair as
// well.
domain_activation_request *create_request(void) {
    return static_cast<domain_activation_request *>(snapshot_entry_create(&domain_activation_request_desc));
}

int destroy_request(void *entry) { return snapshot_entry_destroy(&domain_activation_request_desc, entry); }

// Registers destroy_request as the list's element destroy function, so destroying the list takes
// its entries with it.
domain_activation_requests *domain_activation_requests_create(void) {
    return snapshot_create<domain_activation_requests>(kType, destroy_request);
}

int domain_activation_requests_destroy(domain_activation_requests *all) { return snapshot_destroy(all, kType); }

// Returns a complete list or null. An empty listing is still a list, just without entries.
domain_activation_requests *domain_activation_requests_get(session *s) {
    if (!session_is_open(s) || version_major(s) < kSince)
        return nullptr;
    domain_activation_requests *all = domain_activation_requests_create();
    if (!all)
        return nullptr;
    ip_rules_scanner *scanner = nullptr;
    if (ip_ruleslex_init(&scanner) != 0) {
        domain_activation_requests_destroy(all);
        return nullptr;
    }
    tcp_connection *conn = session_connection_get(s);
    // The steps depend on each other: context, then command, then reply. The && chain stops at the
    // first failure, so no reply is awaited for a command that was not written.
    bool ok = session_context_ensure(s, session_context_get(s)) == 0 &&
              qor_tcp_write_string(conn, "LIST domainActivationRequests\r\n") == 0 &&
              read_text_reply<ip_rules_scanner>(conn, scanner, ip_rules_lex, ip_rules_refill, ip_rules_unread,
                                                [&](int token, const char *text) {
                                                    if (token == TOKEN_ENTRY) {
                                                        domain_activation_request *e = split_row(text ? text : "");
                                                        // On success the list owns the entry. If the append
                                                        // fails, the entry is still held here and must be
                                                        // destroyed.
                                                        if (e && list_append_not_null(&all->entries, e) == 0)
                                                            return 0;
                                                        destroy_request(e);
                                                        // One row without a separator fails the whole
                                                        // listing; the rows gathered before it are discarded
                                                        // with the list below.
                                                        return -1;
                                                    }
                                                    // Only entry rows are expected here. An error token
                                                    // is reported as the server's error, anything else
                                                    // as an unexpected response, and both fail the
                                                    // listing.
                                                    if (token == TOKEN_ERROR)
                                                        ERR_CLI_ERROR(text ? text : "");
                                                    else
                                                        ERR_CLI_RESPONSE(text ? text : "");
                                                    return -1;
                                                }) == 0;
    // Released before the outcome is looked at, so success and failure share this one call.
    ip_ruleslex_destroy(scanner);
    if (!ok) {
        domain_activation_requests_destroy(all);
        return nullptr;
    }
    return all;
}

// The list argument is not used: a list fetched earlier keeps its entries, and a new get is needed
// to see the emptied state.
int clear_domain_activation_requests(domain_activation_requests *, session *s) {
    if (!session_is_open(s) || version_major(s) < kSince)
        return -1;
    if (session_context_ensure(s, session_context_get(s)) != 0)
        return -1;
    // The command has no values to fill in, hence the null array and the count of 0.
    return cmd_do(session_connection_get(s), "CLEAR domainActivationRequests\r\n", nullptr, 0);
}

} // extern "C"
