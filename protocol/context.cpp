// Context chains: nodes, the table of context kinds, copies and rewrites.
#define TVX_MODULE "context"
#include "context_impl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tavrix/command.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// ---------------------------------------------------------------------------
// The kinds of context with the commands that enter and leave them.  Every
// chain builder takes its commands from here: the enter command, how each of
// its values travels (one letter per conversion, in order; tavrix/command.h:
// w one word, q between the quotes around it, l the rest of the line, i an
// integer) and the leave command.

const context_command k_root[] = {{"", "", ""}};
// Three values, three letters: each '%s' stands between single quotes, so each travels as q and
// may hold blanks but no single quote, line end or odd run of backslashes at its end.
const context_command k_create_domain[] = {
    {"CREATE DOMAIN NAME '%s' DOMAINLOCATION '%s' POSTMASTERPASSWD '%s'\r\n", "qqq", "COMMIT\r\n"}};
// The row number is what context_kind_command takes: 0 enters by location, 1 by name. Inserting a
// row in front of another changes what an existing number selects.
const context_command k_edit_domain[] = {{"EDIT DOMAIN DOMAINLOCATION '%s'\r\n", "q", "COMMIT\r\n"},
                                         {"EDIT DOMAIN NAME '%s'\r\n", "q", "COMMIT\r\n"}};
const context_command k_create_subdomain[] = {
    {"CREATE SUBDOMAIN PREFIX '%s' PARENTDOMAIN '%s' POSTMASTERPASSWD '%s'\r\n", "qqq", "COMMIT\r\n"}};
const context_command k_server[] = {{"CONFIG SERVER\r\n", "", "COMMIT\r\n"}};
const context_command k_domain[] = {{"UPDATE DOMAIN NAME '%s'\r\n", "q", "COMMIT\r\n"}};
// Both values are unquoted words, so a blank or quote in a name or password is refused instead of
// adding a word to the command.
const context_command k_account[] = {{"ADD ACCOUNT Name %s passwd %s\r\n", "ww", "COMMIT\r\n"},
                                     {"UPDATE ACCOUNT NAME %s\r\n", "w", "COMMIT\r\n"}};
const context_command k_spe[] = {{"CONFIG SPE\r\n", "", "DONE\r\n"}};
const context_command k_migration_data[] = {{"CONFIG MIGRATIONDATA\r\n", "", "DONE\r\n"}};
const context_command k_limits[] = {{"CONFIG LIMITS\r\n", "", "DONE\r\n"},
                                    {"CONFIG accountDefaultLimits\r\n", "", "DONE\r\n"}};
const context_command k_quotas[] = {{"CONFIG QUOTAS\r\n", "", "DONE\r\n"},
                                    {"CONFIG accountDefaultQuotas\r\n", "", "DONE\r\n"}};
const context_command k_contact_info[] = {{"CONFIG CONTACTINFO\r\n", "", "DONE\r\n"}};
const context_command k_webmail_data[] = {{"CONFIG WEBMAILDATA\r\n", "", "DONE\r\n"}};
const context_command k_public_folders[] = {{"CONFIG PUBLIC-FOLDERS\r\n", "", "COMMIT\r\n"},
                                            {"CONFIG PUBLIC-FOLDER\r\n", "", "COMMIT\r\n"}};
// Rows come in pairs, the ADD at an even number and the UPDATE of the same object right after it:
// 0 and 1 forwarder, 2 and 3 group, 4 and 5 list.
const context_command k_domain_object[] = {
    {"ADD FORWARDER NAME %s\r\n", "w", "COMMIT\r\n"},
    {"UPDATE FORWARDER NAME %s\r\n", "w", "COMMIT\r\n"},
    {"ADD GROUP NAME %s\r\n", "w", "COMMIT\r\n"},
    {"UPDATE GROUP NAME %s\r\n", "w", "COMMIT\r\n"},
    {"ADD LIST NAME %s passwd %s adminEmail %s\r\n", "www", "COMMIT\r\n"},
    {"UPDATE LIST NAME %s\r\n", "w", "COMMIT\r\n"},
};
// Server and domain filters commit; the filters of an account, forwarder,
// folder recipient, mailing list, account class or group are done; the
// default account filters are left with BACK.
const context_command k_filters[] = {{"CONFIG FILTERS\r\n", "", "COMMIT\r\n"},
                                     {"CONFIG FILTERS\r\n", "", "DONE\r\n"},
                                     {"CONFIG accountDefaultFilters\r\n", "", "BACK\r\n"}};
// The last value of the second row is l, so a command with blanks or quotes in it passes, while
// name and type must be single words. Read from the format alone, all three would count as l,
// since none stands in quotes.
const context_command k_add_filter[] = {{"ADD ScriptFilter NAME %s FILE %s\r\n", "ww", "DONE\r\n"},
                                        {"ADD INTEGRATEDFILTER NAME %s TYPE %s COMMAND %s\r\n", "wwl", "DONE\r\n"}};
const context_command k_add_socket_filter[] = {
    {"ADD SocketFilter NAME %s ADDRESS %s PROTOCOLFILE %s\r\n", "www", "DONE\r\n"}};
// The number has to be the first conversion: context_format accepts one integer, and only at index
// 0.
const context_command k_add_active_filter[] = {
    {"ADD ActiveFilter PRIORITY %d FILTERNAME %s FILTERTYPE %s\r\n", "iww", "DONE\r\n"}};
// A filter that exists on the server, loaded or saved: by its name in
// double quotes (listed names may hold blanks), an active filter by its
// priority.
const context_command k_script_filter[] = {{"UPDATE SCRIPTFILTER NAME \"%s\"\r\n", "q", "DONE\r\n"}};
const context_command k_socket_filter[] = {{"UPDATE SOCKETFILTER NAME \"%s\"\r\n", "q", "DONE\r\n"}};
// Here the priority is a text, a single word, so this command is formatted without the number that
// the ADD form needs.
const context_command k_active_filter[] = {{"UPDATE ACTIVEFILTER PRIORITY %s\r\n", "w", "DONE\r\n"}};
const context_command k_integrated_filter[] = {{"UPDATE INTEGRATEDFILTER NAME \"%s\"\r\n", "q", "DONE\r\n"}};
const context_command k_folder_recipient[] = {{"ADD FOLDERRCPT NAME %s\r\n", "w", "COMMIT\r\n"},
                                              {"UPDATE FOLDERRCPT NAME %s\r\n", "w", "COMMIT\r\n"}};
const context_command k_usermap[] = {{"ADD Usermap name %s\r\n", "w", "DONE\r\n"},
                                     {"UPDATE Usermap NAME %s\r\n", "w", "DONE\r\n"}};
// The three UPDATE rows differ only in letter case. enter_kinds compares formats exactly, so a
// spelling without a row of its own would be read as l and let blanks through.
const context_command k_listener[] = {{"ADD listener address %s\r\n", "w", "COMMIT\r\n"},
                                      {"UPDATE LISTENER ADDRESS %s\r\n", "w", "COMMIT\r\n"},
                                      {"UPDATE LISTENER address %s\r\n", "w", "COMMIT\r\n"},
                                      {"UPDATE listener address %s\r\n", "w", "COMMIT\r\n"}};
const context_command k_pop3[] = {{"CONFIG POP3\r\n", "", "COMMIT\r\n"}};
const context_command k_imap[] = {{"CONFIG IMAP\r\n", "", "COMMIT\r\n"}};
const context_command k_cli[] = {{"CONFIG CLI\r\n", "", "COMMIT\r\n"}};
// Fifteen commands share this kind and are told apart by row number alone. The last one, number
// 14, is left with DONE, the others with COMMIT.
const context_command k_service[] = {
    {"CONFIG RPOP\r\n", "", "COMMIT\r\n"},          {"CONFIG SMTP-OUTGOING\r\n", "", "COMMIT\r\n"},
    {"CONFIG LOG\r\n", "", "COMMIT\r\n"},           {"CONFIG SMTP-INCOMING\r\n", "", "COMMIT\r\n"},
    {"CONFIG PROCESSING\r\n", "", "COMMIT\r\n"},    {"CONFIG WEBMAIL\r\n", "", "COMMIT\r\n"},
    {"CONFIG WEBADMIN\r\n", "", "COMMIT\r\n"},      {"CONFIG DNR\r\n", "", "COMMIT\r\n"},
    {"CONFIG FTP-BACKUP\r\n", "", "COMMIT\r\n"},    {"CONFIG REPORT\r\n", "", "COMMIT\r\n"},
    {"CONFIG userdb\r\n", "", "COMMIT\r\n"},        {"CONFIG POP3-Proxy\r\n", "", "COMMIT\r\n"},
    {"CONFIG IMAP-Proxy\r\n", "", "COMMIT\r\n"},    {"CONFIG WEBMAIL-Proxy\r\n", "", "COMMIT\r\n"},
    {"CONFIG mappingData\r\n", "", "DONE\r\n"},
};
const context_command k_connection_data[] = {{"CONFIG CONNECTIONDATA\r\n", "", "DONE\r\n"}};
const context_command k_mapping_data[] = {{"CONFIG MAPPINGDATA\r\n", "", "DONE\r\n"}};
const context_command k_ldap_connector[] = {{"ADD ldapConnector name %s ldapURI %s\r\n", "ww", "COMMIT\r\n"},
                                            {"UPDATE ldapConnector name %s\r\n", "w", "COMMIT\r\n"}};
// Rows 1 and 2 send the same words, but the first takes the priority as a number and the second as
// a text; which one fits depends on what the caller holds.
const context_command k_name_server[] = {{"ADD nameserver priority %d\r\n", "i", "DONE\r\n"},
                                         {"UPDATE nameserver priority %d\r\n", "i", "DONE\r\n"},
                                         {"UPDATE nameserver priority %s\r\n", "w", "DONE\r\n"}};
const context_command k_account_class[] = {{"ADD accountclass name %s\r\n", "w", "COMMIT\r\n"},
                                           {"UPDATE accountclass name %s\r\n", "w", "COMMIT\r\n"}};
const context_command k_log_rule[] = {{"ADD RULE priority %d\r\n", "i", "DONE\r\n"},
                                      {"UPDATE RULE priority %d\r\n", "i", "DONE\r\n"},
                                      {"UPDATE RULE priority %s\r\n", "w", "DONE\r\n"}};
const context_command k_queue[] = {{"ENTER QUEUE\r\n", "", "BACK\r\n"}, {"ENTER REPORTING\r\n", "", "BACK\r\n"}};
// "ENTER QUEUE" also stands in k_queue. enter_kinds stops at the first match, which does no harm
// because both rows take no values; two rows with the same format must carry the same letters.
const context_command k_queue_command[] = {
    {"ENTER SERVER\r\n", "", "BACK\r\n"}, {"ENTER QUEUE\r\n", "", "BACK\r\n"}, {"ENTER COMMANDS\r\n", "", "BACK\r\n"}};
const context_command k_migration[] = {{"ENTER MIGRATION\r\n", "", "BACK\r\n"}};
const context_command k_permissions[] = {{"CONFIG PERMISSIONS\r\n", "", "DONE\r\n"}};
const context_command k_allow_rule[] = {{"ADD AllowRule ipSet %s\r\n", "w", "DONE\r\n"},
                                        {"UPDATE AllowRule ipSet %s\r\n", "w", "DONE\r\n"}};
const context_command k_access_control[] = {{"CONFIG AccessControl\r\n", "", "DONE\r\n"}};
// One kind covers entering the section (row 0) and the ADD and UPDATE of its users and groups
// (rows 1 to 4).
const context_command k_aacl[] = {{"ENTER AACL\r\n", "", "DONE\r\n"},
                                  {"ADD admin-user NAME %s PASSWORD %s\r\n", "ww", "DONE\r\n"},
                                  {"UPDATE admin-user NAME %s\r\n", "w", "DONE\r\n"},
                                  {"ADD admin-group NAME %s\r\n", "w", "DONE\r\n"},
                                  {"UPDATE admin-group NAME %s\r\n", "w", "DONE\r\n"}};
const context_command k_admin_limits[] = {{"CONFIG adminLimits\r\n", "", "COMMIT\r\n"}};
const context_command k_ssl_control[] = {{"CONFIG SSLCONTROL\r\n", "", "DONE\r\n"}};
const context_command k_send_recv[] = {{"CONFIG SendRecvRestrictions\r\n", "", "DONE\r\n"},
                                       {"CONFIG accountDefaultSendRecvRestrictions\r\n", "", "DONE\r\n"}};
const context_command k_webmail_advertising[] = {{"CONFIG WEBMAILADVERTISING\r\n", "", "DONE\r\n"},
                                                 {"CONFIG accountDefaultWebmailAdvertising\r\n", "", "DONE\r\n"}};
const context_command k_mobility[] = {{"CONFIG MOBILITY\r\n", "", "COMMIT\r\n"}};
const context_command k_quarantine[] = {{"ENTER QUARANTINE\r\n", "", "BACK\r\n"}};

// The count comes from the array's own size, so a command added to an array is picked up here.
// This needs a real array: a pointer would give a wrong count.
#define ROW(kind, pc, cmds) {kind, pc, cmds, int(sizeof cmds / sizeof cmds[0])}
// A count of 0 makes context_kind_command refuse each row number and lets the search in
// enter_kinds pass over the null pointer without reading it.
#define EMPTY(kind, pc) {kind, pc, nullptr, 0}

// The table is indexed by the kind itself (context_kind_get returns &kinds[kind]), so rows must
// stand in the order of the enum, and a number without commands still needs its EMPTY row. The
// second column is the flag that context_requires_parent_commit hands out.
const context_kind_info kinds[] = {
    EMPTY(CONTEXT_NONE, 0),
    ROW(CONTEXT_ROOT, 0, k_root),
    ROW(CONTEXT_CREATE_DOMAIN, 0, k_create_domain),
    ROW(CONTEXT_EDIT_DOMAIN, 0, k_edit_domain),
    ROW(CONTEXT_CREATE_SUBDOMAIN, 0, k_create_subdomain),
    ROW(CONTEXT_SERVER, 0, k_server),
    ROW(CONTEXT_DOMAIN, 0, k_domain),
    ROW(CONTEXT_ACCOUNT, 0, k_account),
    ROW(CONTEXT_SPE, 1, k_spe),
    ROW(CONTEXT_MIGRATION_DATA, 1, k_migration_data),
    ROW(CONTEXT_LIMITS, 1, k_limits),
    EMPTY(CONTEXT_UNUSED_11, 0),
    EMPTY(CONTEXT_UNUSED_12, 0),
    ROW(CONTEXT_QUOTAS, 1, k_quotas),
    ROW(CONTEXT_CONTACT_INFO, 1, k_contact_info),
    ROW(CONTEXT_WEBMAIL_DATA, 1, k_webmail_data),
    ROW(CONTEXT_PUBLIC_FOLDERS, 0, k_public_folders),
    ROW(CONTEXT_DOMAIN_OBJECT, 0, k_domain_object),
    ROW(CONTEXT_FILTERS, 1, k_filters),
    EMPTY(CONTEXT_UNUSED_19, 1),
    ROW(CONTEXT_ADD_FILTER, 0, k_add_filter),
    ROW(CONTEXT_ADD_SOCKET_FILTER, 0, k_add_socket_filter),
    ROW(CONTEXT_ADD_ACTIVE_FILTER, 0, k_add_active_filter),
    EMPTY(CONTEXT_UNUSED_23, 0),
    ROW(CONTEXT_SCRIPT_FILTER, 0, k_script_filter),
    ROW(CONTEXT_SOCKET_FILTER, 0, k_socket_filter),
    ROW(CONTEXT_ACTIVE_FILTER, 0, k_active_filter),
    ROW(CONTEXT_INTEGRATED_FILTER, 0, k_integrated_filter),
    ROW(CONTEXT_FOLDER_RECIPIENT, 0, k_folder_recipient),
    ROW(CONTEXT_USERMAP, 1, k_usermap),
    ROW(CONTEXT_LISTENER, 0, k_listener),
    ROW(CONTEXT_POP3, 0, k_pop3),
    EMPTY(CONTEXT_UNUSED_32, 0),
    ROW(CONTEXT_IMAP, 0, k_imap),
    ROW(CONTEXT_CLI, 0, k_cli),
    ROW(CONTEXT_SERVICE, 0, k_service),
    EMPTY(CONTEXT_UNUSED_36, 0),
    EMPTY(CONTEXT_UNUSED_37, 0),
    ROW(CONTEXT_CONNECTION_DATA, 1, k_connection_data),
    ROW(CONTEXT_MAPPING_DATA, 1, k_mapping_data),
    ROW(CONTEXT_LDAP_CONNECTOR, 1, k_ldap_connector),
    ROW(CONTEXT_NAME_SERVER, 0, k_name_server),
    ROW(CONTEXT_ACCOUNT_CLASS, 0, k_account_class),
    ROW(CONTEXT_LOG_RULE, 0, k_log_rule),
    ROW(CONTEXT_QUEUE, 0, k_queue),
    ROW(CONTEXT_QUEUE_COMMAND, 0, k_queue_command),
    EMPTY(CONTEXT_UNUSED_46, 0),
    ROW(CONTEXT_MIGRATION, 0, k_migration),
    ROW(CONTEXT_PERMISSIONS, 0, k_permissions),
    ROW(CONTEXT_ALLOW_RULE, 0, k_allow_rule),
    ROW(CONTEXT_ACCESS_CONTROL, 1, k_access_control),
    ROW(CONTEXT_AACL, 0, k_aacl),
    ROW(CONTEXT_ADMIN_LIMITS, 0, k_admin_limits),
    ROW(CONTEXT_SSL_CONTROL, 1, k_ssl_control),
    ROW(CONTEXT_SEND_RECV_RESTRICTIONS, 0, k_send_recv),
    ROW(CONTEXT_WEBMAIL_ADVERTISING, 1, k_webmail_advertising),
    ROW(CONTEXT_MOBILITY, 0, k_mobility),
    ROW(CONTEXT_QUARANTINE, 0, k_quarantine),
};

#undef ROW
#undef EMPTY

constexpr int kind_count = int(sizeof kinds / sizeof kinds[0]);
// A missing or surplus row stops the build here. Two rows in the wrong order still give the right
// count, so the order has to be kept by hand.
static_assert(kind_count == CONTEXT_QUARANTINE + 1, "one row per kind");

// Gives the range-based for loop in enter_kinds its begin and end over the table.
struct kinds_range {
    const context_kind_info *begin() const { return kinds; }
    const context_kind_info *end() const { return kinds + kind_count; }
};
kinds_range kinds_table() { return {}; }

// ---------------------------------------------------------------------------

// A copy of a command, NULL for NULL; false when memory ran out.
bool copy_text(const char *text, char **out) {
    *out = nullptr;
    // No command is a success with a NULL copy, so a node keeps the difference between having no
    // command and having an empty one, as the root has.
    if (!text)
        return true;
    size_t n = strlen(text) + 1;
    char *c = static_cast<char *>(malloc(n));
    if (!c) {
        ERR_MEMORY(n);
        return false;
    }
    memcpy(c, text, n);
    *out = c;
    return true;
}

// Frees one node and leaves its successor alone, so the caller must have read next before. As free
// takes NULL, a node with only some of its texts set can be passed too.
void free_node(context_list *node) {
    free(node->in_cmd);
    free(node->out_cmd);
    free(node);
}

// Builds an unlinked node that owns copies of both commands; the caller's texts are not kept. NULL
// when memory ran out, with nothing left allocated.
context_list *new_node(context kind, const char *in_cmd, const char *out_cmd, int update_count) {
    // Zeroed memory matters twice: next ends the chain, and when the first copy fails, out_cmd is
    // still NULL for free_node.
    auto *node = static_cast<context_list *>(calloc(1, sizeof(context_list)));
    if (!node) {
        ERR_MEMORY(sizeof(context_list));
        return nullptr;
    }
    if (!copy_text(in_cmd, &node->in_cmd) || !copy_text(out_cmd, &node->out_cmd)) {
        free_node(node);
        return nullptr;
    }
    node->kind = kind;
    // The flag starts as the table has it for the kind; context_list_create_chain overwrites it in
    // the nodes it copies.
    node->parent_commit = context_requires_parent_commit(kind);
    node->update_count = update_count;
    return node;
}

// Formats an enter command into the 256-byte buffer; false after the
// builder's refusal.
bool format_enter(char (&buffer)[CONTEXT_COMMAND_SIZE], const char *format, const int *number, const char *a,
                  const char *b, const char *c) {
    return context_format(buffer, CONTEXT_COMMAND_SIZE, format, number, a, b, c) >= 0;
}

// How the values of an enter command travel: its row of the table, else
// as the format reads.  Returns the number of conversions, -1 for a bad
// format.
int enter_kinds(const char *format, cmd_kind (&out)[8]) {
    // The table comes first because it is stricter than the format: "ADD GROUP NAME %s\r\n" has
    // the letter w there, while the format read alone gives CMD_LINE, which allows blanks.
    for (const context_kind_info &info : kinds_table())
        for (int i = 0; i < info.count; ++i)
            if (strcmp(info.commands[i].enter, format) == 0) {
                int n = 0;
                // Letters other than i are cast straight to cmd_kind, so w, q and l must be the
                // enum's own values. The bound on n keeps the loop inside the eight places of out.
                for (const char *k = info.commands[i].args; *k && n < 8; ++k)
                    out[n++] = *k == 'i' ? CMD_INT : static_cast<cmd_kind>(*k);
                return n;
            }
    // cmd_format_kinds goes on counting past the room it was given without writing there, so a
    // count above 8 means that kinds are missing from out and the format is refused.
    int n = cmd_format_kinds(format, out, 8);
    return n > 8 ? -1 : n;
}

// CR and LF count as blanks here, so the last word of a command ends before its line end and the
// line end is kept when that word is replaced.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

// Takes a plain int and checks it, so a kind outside the table gives NULL instead of a read past
// its end.
const context_kind_info *context_kind_get(int kind) {
    if (kind < 0 || kind >= kind_count)
        return nullptr;
    return &kinds[kind];
}

// The n-th command of a kind, counted from 0; NULL for an unknown kind, a number out of range or a
// kind without commands.
const context_command *context_kind_command(context kind, int n) {
    const context_kind_info *info = context_kind_get(kind);
    if (!info || n < 0 || n >= info->count)
        return nullptr;
    return &info->commands[n];
}

// Pairs the conversions of an enter command with the values: the number goes to a leading integer,
// then a, b and c go to the texts in order. With "ADD ActiveFilter PRIORITY %d FILTERNAME %s
// FILTERTYPE %s\r\n" the number is value 0, a is value 1 and b is value 2. Values left over are
// ignored; a missing one gives -1.
long long context_format(char *buffer, size_t size, const char *format, const int *number, const char *a,
                         const char *b, const char *c) {
    if (!buffer || size == 0 || !format)
        return -1;
    cmd_kind kinds[8];
    int n = enter_kinds(format, kinds);
    if (n < 0)
        return -1;
    const char *texts[3] = {a, b, c};
    size_t next_text = 0;
    cmd_value values[8];
    for (int i = 0; i < n; ++i) {
        if (kinds[i] == CMD_INT) {
            // One number, before every text.
            if (!number || i != 0)
                return -1;
            values[i] = cmd_int("number", *number);
        } else {
            // The count is tested before the array is read, as a format may have more than three
            // texts. A NULL text that a conversion needs is refused here, before the builder sees
            // it.
            if (next_text == 3 || !texts[next_text])
                return -1;
            values[i] = cmd_value{kinds[i], "value", texts[next_text++], 0};
        }
    }
    // The builder checks each value against its kind and the length against size before it writes,
    // so a refused command leaves the buffer as it was.
    return cmd_build(buffer, size, format, values, size_t(n));
}

extern "C" {

context_list *context_list_create(context kind, const char *in_cmd, const char *out_cmd) {
    return new_node(kind, in_cmd, out_cmd, 0);
}

// Changes the given chain in place and returns the new node, not the head. An empty chain is
// refused because the caller's pointer could not be made to point at the node; on failure the
// chain is unchanged.
context_list *context_list_append(context_list *chain, context kind, const char *in_cmd, const char *out_cmd) {
    if (!chain)
        return nullptr;
    context_list *node = context_list_create(kind, in_cmd, out_cmd);
    if (!node)
        return nullptr;
    context_list_last(chain)->next = node;
    return node;
}

// Copies the whole chain and hangs one new node behind it, so the result shares nothing with the
// original and is destroyed on its own. A NULL chain gives just the new node; CONTEXT_NONE gives
// just the copy.
context_list *context_list_create_chain(context_list *chain, context kind, const char *in_cmd, const char *out_cmd) {
    context_list *first = nullptr;
    // Points at the link to fill next, first the head and then each node's next, so the first node
    // needs no case of its own. Each copy is linked before the next is made, which lets a failure
    // free them all through first.
    context_list **tail = &first;
    for (const context_list *n = chain; n; n = n->next) {
        context_list *copy = new_node(n->kind, n->in_cmd, n->out_cmd, n->update_count);
        if (!copy) {
            context_list_destroy(first);
            return nullptr;
        }
        // new_node set the flag from the table; the copy must carry what the original node holds,
        // even if that was changed since.
        copy->parent_commit = n->parent_commit;
        *tail = copy;
        tail = &copy->next;
    }
    if (kind != CONTEXT_NONE) {
        context_list *node = context_list_create(kind, in_cmd, out_cmd);
        if (!node) {
            context_list_destroy(first);
            return nullptr;
        }
        *tail = node;
    }
    return first;
}

context_list *context_list_create_format(context kind, const char *format, const char *a, const char *b,
                                         const char *c, const char *out_cmd) {
    // A buffer on the stack is enough, as the node takes its own copy of the command.
    char buffer[CONTEXT_COMMAND_SIZE];
    // No number is passed, so a format with %d is refused here; context_list_create_chain_format2
    // is the one that takes a number.
    if (!format_enter(buffer, format, nullptr, a, b, c))
        return nullptr;
    return context_list_create(kind, buffer, out_cmd);
}

context_list *context_list_create_chain_format(context_list *chain, context kind, const char *format, const char *a,
                                               const char *b, const char *c, const char *out_cmd) {
    char buffer[CONTEXT_COMMAND_SIZE];
    if (!format_enter(buffer, format, nullptr, a, b, c))
        return nullptr;
    return context_list_create_chain(chain, kind, buffer, out_cmd);
}

context_list *context_list_create_chain_format2(context_list *chain, context kind, const char *format, int n,
                                                const char *a, const char *b, const char *out_cmd) {
    char buffer[CONTEXT_COMMAND_SIZE];
    // The number fills the leading %d, and at most two texts can follow it.
    if (!format_enter(buffer, format, &n, a, b, nullptr))
        return nullptr;
    return context_list_create_chain(chain, kind, buffer, out_cmd);
}

// Frees from the given node to the end, so passing a node in the middle requires that the link to
// it is cut or overwritten. NULL is accepted.
int context_list_destroy(context_list *node) {
    while (node) {
        // Read before the node is freed, since it lies in that memory.
        context_list *next = node->next;
        free_node(node);
        node = next;
    }
    return 0;
}

context_list *context_list_last(context_list *chain) {
    if (!chain)
        return nullptr;
    while (chain->next)
        chain = chain->next;
    return chain;
}

// The node that owns the last one; NULL for a chain of fewer than two nodes.
context_list *context_list_last_but_one(context_list *chain) {
    if (!chain || !chain->next)
        return nullptr;
    while (chain->next->next)
        chain = chain->next;
    return chain;
}

// Puts a copy of the last node of other in place of the chain's last node; other stays with the
// caller. The copy is made from kind and commands, so its update count starts at 0 and its flag
// comes from the table.
int context_list_replace_last(context_list *chain, context_list *other) {
    // A chain of one node has no place to hang the new node from: refused.
    context_list *parent = context_list_last_but_one(chain);
    context_list *source = context_list_last(other);
    if (!parent || !source)
        return -1;
    // Made before the old node is freed: a failure leaves the chain whole, and other may even be
    // the same chain.
    context_list *node = context_list_create(source->kind, source->in_cmd, source->out_cmd);
    if (!node)
        return -1;
    context_list_destroy(parent->next);
    parent->next = node;
    return 0;
}

int context_list_in_cmd_set(context_list *node, const char *in_cmd) {
    if (!node)
        return -1;
    // The copy comes before the free, so on failure the old command stays, and in_cmd may point
    // into the node's own text. NULL clears the command.
    char *copy;
    if (!copy_text(in_cmd, &copy))
        return -1;
    free(node->in_cmd);
    node->in_cmd = copy;
    return 0;
}

// Replaces one word of the last node's enter command, words counted from 0. In "UPDATE GROUP NAME
// sales\r\n", position 3 and the value "ops" give "UPDATE GROUP NAME ops\r\n".
int context_list_rekey(context_list *chain, int position, const char *value) {
    if (!chain || !value || position < 0)
        return -1;
    // The value replaces one unquoted word of a command that is sent later:
    // a blank, quote or line end in it would change that command.
    if (!*value || !value_fits_word(value)) {
        ERR_ARG("value");
        return -1;
    }
    context_list *last = context_list_last(chain);
    const char *cmd = last->in_cmd;
    if (!cmd)
        return -1;
    // Each round starts at the end of the previous word, so after the loop word and word_end
    // enclose the word at position.
    const char *word = cmd;
    const char *word_end = cmd;
    for (int w = 0; w <= position; w++) {
        word = word_end;
        while (*word == ' ' || *word == '\t')
            word++;
        if (!*word || *word == '\r' || *word == '\n')
            return -1; // the command has no word at that position
        word_end = word;
        while (*word_end && !is_blank(*word_end))
            word_end++;
    }
    size_t head = size_t(word - cmd);
    // For the example above: 18 characters before the word, 3 for "ops" and 2 for the line end
    // make 23, and 24 bytes are allocated with the NUL.
    size_t length = head + strlen(value) + strlen(word_end);
    // A command changed here keeps to the limit of the format builders; a length equal to the size
    // is refused too, because the NUL needs a byte.
    if (length >= size_t(CONTEXT_COMMAND_SIZE)) {
        ERR_BUFFER(length, CONTEXT_COMMAND_SIZE);
        return -1;
    }
    char *text = static_cast<char *>(malloc(length + 1));
    if (!text) {
        ERR_MEMORY(length + 1);
        return -1;
    }
    // cmd and word_end point into the old command, so it can be freed only after all three pieces
    // are copied.
    memcpy(text, cmd, head);
    strcpy(text + head, value);
    strcat(text, word_end);
    free(last->in_cmd);
    last->in_cmd = text;
    last->update_count++;
    return 0;
}

// Finds the key and leaves the replacing to context_list_rekey. In "UPDATE GROUP NAME sales\r\n"
// the key "name" is word 2, so word 3 is replaced. The first match counts; a key with no word
// behind it gives -1.
int context_list_update_key(context_list *chain, const char *key, const char *value) {
    if (!chain || !key || !*key || !value)
        return -1;
    const char *cmd = context_list_last(chain)->in_cmd;
    if (!cmd)
        return -1;
    // The key is a whole word of the command (keys stand before the values
    // they name); the word after it is replaced.
    size_t key_length = strlen(key);
    const char *p = cmd;
    // Words must be split here just as in context_list_rekey, or the position found would mean
    // another word there.
    for (int position = 0;; position++) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p || *p == '\r' || *p == '\n')
            return -1;
        const char *end = p;
        while (*end && !is_blank(*end))
            end++;
        // Comparing the lengths first keeps "name" from matching the start of a longer word;
        // letter case does not matter.
        if (size_t(end - p) == key_length && strncasecmp(p, key, key_length) == 0)
            return context_list_rekey(chain, position + 1, value);
        p = end;
    }
}

// Turns the add command of the last node into the update of the same object, keeping its type, key
// and name and dropping the words behind them: "add account Name bob passwd x\r\n" becomes "UPDATE
// account Name bob\r\n". Returns 0 also when there was nothing to turn, and -1 for a missing or
// empty command or one that begins with a blank.
int context_list_trans_update(context_list *chain) {
    if (!chain)
        return -1;
    context_list *last = context_list_last(chain);
    const char *cmd = last->in_cmd;
    if (!cmd || !*cmd || *cmd == ' ')
        return -1;
    if (!begins_with(cmd, "add "))
        return 0;

    // Words are runs of characters other than blanks; the words are counted
    // up to the line end.
    const char *start[4];
    // Start and end of each word, pointing into the old command; used are the start of word 1 and
    // the end of word 3.
    const char *end[4];
    const char *p = cmd;
    for (int w = 0; w < 4; w++) {
        while (*p == ' ')
            p++;
        if (!*p || *p == '\r')
            return 0; // fewer than four words
        start[w] = p;
        while (*p && *p != ' ' && *p != '\r')
            p++;
        end[w] = p;
    }
    static const char prefix[] = "UPDATE ";
    // Taken as one piece, so the blanks and letter case between the words stay as they were. For
    // the example this is "account Name bob", 16 characters, which makes n 7 + 16 + 2 + 1 = 26.
    size_t middle = size_t(end[3] - start[1]);
    size_t n = sizeof prefix - 1 + middle + 2 + 1;
    char *text = static_cast<char *>(malloc(n));
    if (!text) {
        ERR_MEMORY(n);
        return -1;
    }
    memcpy(text, prefix, sizeof prefix - 1);
    memcpy(text + sizeof prefix - 1, start[1], middle);
    // Three bytes: CR, LF and the NUL that ends the text.
    memcpy(text + sizeof prefix - 1 + middle, "\r\n", 3);
    // Freed only now, because start and end point into it.
    free(last->in_cmd);
    last->in_cmd = text;
    last->update_count++;
    return 0;
}

// A kind outside the table needs no commit of its parent.
int context_requires_parent_commit(int kind) {
    const context_kind_info *info = context_kind_get(kind);
    return info ? info->parent_commit : 0;
}

// The comparison is exact, capitals and blank included, so the answer turns to 0 once
// context_list_trans_update has rewritten the command to begin with "UPDATE ". An empty chain or a
// missing command gives 0.
int is_add_context(context_list *chain) {
    context_list *last = context_list_last(chain);
    return last && last->in_cmd && strncmp(last->in_cmd, "ADD ", 4) == 0 ? 1 : 0;
}

int loader_no_child_load(void *, void *) { return 0; }

int saver_no_child_save(void *, void *, void *) { return 0; }

} // extern "C"

// Wider than is_add_context: the CREATE commands of domains and subdomains count as well. The
// const_cast is sound because context_list_last only follows links.
bool context_creates(const context_list *chain) {
    const context_list *last = context_list_last(const_cast<context_list *>(chain));
    const char *enter = last ? last->in_cmd : nullptr;
    return enter && (strncmp(enter, "ADD ", 4) == 0 || strncmp(enter, "CREATE ", 7) == 0);
}

// A set of the kinds in the chain, one bit each: a root (1) and a server (5) give 2 + 32 = 34.
// Order and repeats are lost. The 58 kinds of the table fit, and the range check keeps other
// values from an undefined shift.
unsigned long long context_chain_kinds(const context_list *chain) {
    unsigned long long kinds = 0;
    for (const context_list *n = chain; n; n = n->next)
        if (n->kind >= 0 && n->kind < 64)
            kinds |= 1ull << n->kind;
    return kinds;
}

// Tells where the last node hangs, which its own kind does not show; CONTEXT_NONE when nothing
// stands above it.
context context_owner_kind(const context_list *chain) {
    const context_list *owner = context_list_last_but_one(const_cast<context_list *>(chain));
    return owner ? owner->kind : CONTEXT_NONE;
}

// Reads the word that context_list_rekey would replace at the same position: in "UPDATE GROUP NAME
// sales\r\n", position 3 gives "sales". Quotes are plain characters here and stay in the result.
// An empty string stands for an empty chain, a missing command or too few words.
std::string chain_key(const context_list *chain, int position) {
    const context_list *last = chain;
    while (last && last->next)
        last = last->next;
    const char *p = last ? last->in_cmd : nullptr;
    if (!p || position < 0)
        return std::string();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (int w = 0;; w++) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p || *p == '\r' || *p == '\n')
            return std::string();
        const char *end = p;
        while (*end && !blank(*end))
            end++;
        if (w == position)
            return std::string(p, end);
        p = end;
    }
}
