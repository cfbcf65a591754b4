// String lists: rings of owned texts with add and remove hooks.
#define TVX_MODULE "string_list"
#include "list_impl.h"

#include "tavrix/alive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps texts in circular doubly linked lists whose nodes own a copy of their text. A node is
// either loose, with itself as both neighbours and no owner, or linked into the ring of the header
// named in its owner field. Appending and removing move it between these states, and the header's
// hooks can veto either move. The owner field decides who may free a node: the single-node destroy
// refuses a linked one, so it has to be removed first or go with the whole list. The formatting
// appends build their text in a stack buffer of the size below.
constexpr int kFormatBuffer = 256;

// Takes what snprintf returned, the length the whole text needs without its NUL. A result of 255
// just fits the 256 bytes; 256 means the last character was cut, so the text is refused rather
// than stored shortened.
int append_formatted(string_list_header *header, const char *text, int needed) {
    if (needed < 0)
        return -1;
    if (needed >= kFormatBuffer) {
        ERR_BUFFER(needed, kFormatBuffer);
        return -1;
    }
    return string_list_append(header, text);
}

} // namespace

extern "C" {

// The name and user_data pointers are kept as given, not copied, so they must outlive the header;
// both are handed to the hooks.
string_list_header *string_list_header_init(void *user_data, const char *name, string_list_hook on_add,
                                            string_list_hook on_remove) {
    auto *header = static_cast<string_list_header *>(calloc(1, sizeof(string_list_header)));
    if (!header) {
        ERR_MEMORY(sizeof(string_list_header));
        return nullptr;
    }
    // A count of -1 marks a list that nothing was added to yet. The first append makes it 1, and
    // removing the last node leaves 0.
    header->count = -1;
    header->user_data = user_data;
    header->name = name;
    header->on_add = on_add;
    header->on_remove = on_remove;
    tvx_record_born(header, "string_list_header");
    return header;
}

// Empties the list but keeps the header, which can be filled again. The on_remove hook is not
// called for the nodes freed here.
string_list_header *string_list_header_destroy(string_list_header *header) {
    if (!header)
        return nullptr;
    string_list *node = header->first;
    if (node) {
        // Cuts the ring behind its last node, so that the walk ends at null instead of coming back
        // to a freed first node.
        node->prev->next = nullptr;
        while (node) {
            string_list *next = node->next;
            tvx_record_dead(node);
            // Freed directly, because string_list_destroy refuses a node that still has an owner.
            free(node->value);
            free(node);
            node = next;
        }
    }
    header->first = nullptr;
    header->count = -1;
    return header;
}

void string_list_header_free(string_list_header *header) {
    if (!header)
        return;
    string_list_header_destroy(header);
    tvx_record_dead(header);
    free(header);
}

// A null text gives null without an error entry; a failed allocation records one. The new node is
// loose and belongs to the caller.
string_list *string_list_create(const char *text) {
    if (!text)
        return nullptr;
    auto *node = static_cast<string_list *>(calloc(1, sizeof(string_list)));
    if (!node) {
        ERR_MEMORY(sizeof(string_list));
        return nullptr;
    }
    char *copy = strdup(text);
    if (!copy) {
        free(node);
        ERR_MEMORY(strlen(text) + 1);
        return nullptr;
    }
    node->value = copy;
    node->next = node->prev = node;
    tvx_record_born(node, "string_list");
    return node;
}

void string_list_destroy(string_list *node) {
    if (!node)
        return;
    // A node still linked belongs to its list: freeing it would leave the
    // ring pointing at freed memory.
    if (node->owner) {
        ERR_ARG("list");
        return;
    }
    tvx_record_dead(node);
    free(node->value);
    free(node);
}

// On success the list takes over the node. On -1 it stays with the caller, unlinked and unchanged
// by this function.
int string_list_append_existing(string_list_header *header, string_list *node) {
    if (!header)
        ERR_ARG("header");
    if (!node || node->owner)
        ERR_ARG("list");
    if (!header || !node || node->owner)
        return -1;
    // The hook runs before linking, so it sees the node without an owner and the list without the
    // node. Only -1 refuses; other results let the append go on.
    if (header->on_add && header->on_add(header->user_data, header->name, node) == -1)
        return -1;
    if (!header->first) {
        node->next = node->prev = node;
        header->first = node;
        header->count = 1;
    } else {
        // The first node's prev is the last node, so appending needs no walk through the ring.
        string_list *last = header->first->prev;
        node->prev = last;
        node->next = header->first;
        last->next = node;
        header->first->prev = node;
        // A negative count on a list that has nodes is treated as 0 before adding one.
        header->count = (header->count < 0 ? 0 : header->count) + 1;
    }
    node->owner = header;
    return 0;
}

int string_list_append(string_list_header *header, const char *text) {
    if (!header) {
        ERR_ARG("header");
        return -1;
    }
    string_list *node = string_list_create(text);
    if (!node)
        return -1;
    if (string_list_append_existing(header, node) != 0) {
        // The failed append left the node without an owner, which is what lets this destroy free
        // it.
        string_list_destroy(node);
        return -1;
    }
    return 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The format must consume exactly one string, since the compiler's check of it is switched off
// here. The missing arguments are all recorded before the call fails.
int string_list_append_format(string_list_header *header, const char *format, const char *text) {
    if (!header)
        ERR_ARG("header");
    if (!format)
        ERR_ARG("format");
    if (!text)
        ERR_ARG("value");
    if (!header || !format || !text)
        return -1;
    char buffer[kFormatBuffer];
    int needed = snprintf(buffer, sizeof buffer, format, text);
    return append_formatted(header, buffer, needed);
}

// As above with two strings. With "%s:%s" and texts of 200 and 60 characters, 261 are needed and
// nothing is appended.
int string_list_append_format2(string_list_header *header, const char *format, const char *a, const char *b) {
    if (!header)
        ERR_ARG("header");
    if (!format)
        ERR_ARG("format");
    if (!a || !b)
        ERR_ARG("value");
    if (!header || !format || !a || !b)
        return -1;
    char buffer[kFormatBuffer];
    int needed = snprintf(buffer, sizeof buffer, format, a, b);
    return append_formatted(header, buffer, needed);
}
#pragma GCC diagnostic pop

int string_list_remove(string_list_header *header, string_list *node) {
    if (!header)
        ERR_ARG("header");
    // Without a header there is no owner to compare, so then only a null node is reported here.
    if (!node || (header && node->owner != header))
        ERR_ARG("list");
    if (!header || !node || node->owner != header)
        return -1;
    // The hook sees the node still linked; -1 keeps it in the list.
    if (header->on_remove && header->on_remove(header->user_data, header->name, node) == -1)
        return -1;
    if (node->next == node) {
        header->first = nullptr;
        header->count = 0;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        // The ring has no fixed start, so taking out the first node makes its successor the new
        // first.
        if (header->first == node)
            header->first = node->next;
        if (header->count > 0)
            header->count--;
    }
    // Back to the loose state: the caller now owns the node and may append it again or destroy it.
    node->next = node->prev = node;
    node->owner = nullptr;
    return 0;
}

// When the removal is refused the node stays listed and valid, so the caller must not treat it as
// freed.
int string_list_remove_destroy(string_list_header *header, string_list *node) {
    if (string_list_remove(header, node) != 0)
        return -1;
    string_list_destroy(node);
    return 0;
}

string_list *string_list_iterator_begin(string_list_header *header) { return header ? header->first : nullptr; }

// In a ring the successor of the last node is the first, not null. A loop has to stop when it is
// back at the node it began with.
string_list *string_list_get_next(string_list *node) { return node ? node->next : nullptr; }

string_list *string_list_get_prev(string_list *node) { return node ? node->prev : nullptr; }

int string_list_has_value(string_list *node) { return node && node->value ? 1 : 0; }

// The text still belongs to the node and is gone once the node is freed.
const char *string_list_get_value(string_list *node) { return node ? node->value : nullptr; }

// Compares the nodes themselves, not their texts: two nodes holding equal texts give 0.
int string_list_easy_call(string_list *a, string_list *b) { return a == b ? 1 : 0; }

} // extern "C"
