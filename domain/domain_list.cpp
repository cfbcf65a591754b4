// The lists of the server's domains ("LIST DOMAINS", "LIST ALLDOMAINS") and
// the reader of name lists that the domain's child lists share.
#define TVX_MODULE "domain_list"
#include "domain_impl.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "protocol/root_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

struct domain_list {
    context_list *chain; // owned
    tvx::name_block names;
};

struct all_domain_list {
    context_list *chain;
    tvx::name_block names;
};

namespace tvx {

namespace {

// A fresh piece behind the tail, with room for at least `length` bytes:
// it, or NULL after recording err_memory under `module`.
name_piece *name_block_grow(name_block *names, const char *module, size_t length) {
    // Pieces double up to 64 KiB, one small one for a short listing.  They
    // stay below the size from which malloc maps memory of its own, which
    // would be faulted in afresh by every listing.
    constexpr size_t kFirst = 1024, kLargest = 64 * 1024;
    name_piece *piece = names->tail;
    size_t room = piece ? (piece->room < kLargest ? 2 * piece->room : piece->room) : kFirst;
    if (room < length)
        room = length;
    auto *fresh = static_cast<name_piece *>(malloc(sizeof(name_piece) + room));
    if (!fresh) {
        size_t size = sizeof(name_piece) + room;
        err_memory(module, __LINE__, static_cast<int>(size > INT_MAX ? INT_MAX : size));
        return nullptr;
    }
    fresh->next = nullptr;
    fresh->used = 0;
    fresh->room = room;
    (piece ? piece->next : names->first) = fresh;
    names->tail = fresh;
    return fresh;
}

} // namespace

int name_block_add(name_block *names, const char *module, const char *texts, size_t bytes, int count) {
    if (count <= 0 || bytes == 0)
        return 0;
    // As many whole names as the tail has room for go there in one copy;
    // a piece never ends inside a name.
    char *at = nullptr;
    size_t copied = 0;
    while (bytes > 0) {
        name_piece *piece = names->tail;
        size_t room = piece ? piece->room - piece->used : 0;
        size_t take = bytes;
        if (take > room) {
            const void *cut = room ? memrchr(texts, '\0', room) : nullptr;
            take = cut ? static_cast<size_t>(static_cast<const char *>(cut) - texts) + 1 : 0;
        }
        if (take == 0) {
            if (!name_block_grow(names, module, strlen(texts) + 1))
                return -1;
            continue;
        }
        at = piece->names() + piece->used;
        memcpy(at, texts, take);
        piece->used += take;
        texts += take;
        bytes -= take;
        copied = take;
    }
    // The last name starts behind the NUL before the last one copied.
    const void *before = copied > 1 ? memrchr(at, '\0', copied - 1) : nullptr;
    names->last = before ? static_cast<const char *>(before) + 1 : at;
    names->count = (names->count < 0 ? 0 : names->count) + count;
    return 0;
}

void name_block_fit(name_block *names) {
    name_piece *tail = names->tail;
    if (!tail || tail->used == tail->room)
        return;
    name_piece **link = &names->first;
    while (*link != tail)
        link = &(*link)->next;
    // Shrinking keeps the piece where it is in practice; should it move,
    // the last name moves with it.
    ptrdiff_t last = names->last - tail->names();
    auto *fitted = static_cast<name_piece *>(realloc(tail, sizeof(name_piece) + tail->used));
    if (!fitted)
        return;
    names->last = fitted->names() + last;
    fitted->room = fitted->used;
    *link = names->tail = fitted;
}

void name_block_free(name_block *names) {
    for (name_piece *piece = names->first; piece;) {
        name_piece *next = piece->next;
        free(piece);
        piece = next;
    }
    *names = name_block_empty();
}

int name_iterator_next(name_iterator *it) {
    if (!it || !it->current)
        return -2;
    if (!owner_watch_alive(&it->owner) || it->current == it->last) {
        it->current = nullptr;
        return -1;
    }
    const char *next = it->current + strlen(it->current) + 1;
    if (next == it->piece->names() + it->piece->used) {
        it->piece = it->piece->next;
        next = it->piece->names();
    }
    it->current = next;
    return 0;
}

} // namespace tvx

int tvx_read_names(session *s, tvx::name_block *names, const char *plain, const char *filtered, const char *filter) {
    auto on_names = [&](const char *texts, size_t bytes, int count) {
        if (!texts) {
            ERR_ARG("value");
            return -1;
        }
        return tvx::name_block_add(names, TVX_MODULE, texts, bytes, count);
    };
    // An error status or anything out of place fails the list without an
    // entry of its own.
    reply_command command = *filter ? reply_command(filtered, filter) : reply_command(plain);
    if (read_names(session_connection_get(s), command, nullptr, on_names) < 0) {
        tvx::name_block_free(names);
        return -1;
    }
    tvx::name_block_fit(names);
    return 0;
}

namespace {

template <typename L> int destroy_list(L *l) {
    if (!l)
        return -1;
    tvx_record_dead(l);
    tvx::name_block_free(&l->names);
    context_list_destroy(l->chain);
    free(l);
    return 0;
}

template <typename L>
L *load_list(session *s, context_list *chain, const char *filter, const char *type, const char *plain,
             const char *filtered) {
    if (!s)
        ERR_ARG("session");
    if (!chain)
        ERR_ARG("ctx");
    if (!filter)
        ERR_ARG("filter");
    // The filter travels unquoted: one word, or it would change the command.
    if (filter && !value_fits_word(filter)) {
        ERR_ARG("filter");
        filter = nullptr;
    }
    if (!s || !chain || !filter) {
        context_list_destroy(chain);
        return nullptr;
    }
    auto *l = static_cast<L *>(calloc(1, sizeof(L)));
    if (!l) {
        ERR_MEMORY(sizeof(L));
        context_list_destroy(chain);
        return nullptr;
    }
    l->chain = chain;
    l->names = tvx::name_block_empty();
    tvx_record_born(l, type);
    if (!session_is_open(s) || session_context_ensure(s, chain) < 0 ||
        tvx_read_names(s, &l->names, plain, filtered, filter) < 0) {
        destroy_list(l);
        return nullptr;
    }
    return l;
}

template <typename L> int count_of(L *l, const char *type) {
    if (!l) {
        ERR_ARG(type);
        return -1;
    }
    return l->names.count;
}

} // namespace

TVX_NAME_ITERATOR(domain, domain_list, "domain_list", &owner->names);
TVX_NAME_ITERATOR(all_domain, all_domain_list, "all_domain_list", &owner->names);

extern "C" {

domain_list *session_domains_get(session *s, const char *filter) {
    context_list *chain = root_chain_domains(s);
    return chain ? domain_list_load(s, chain, filter) : nullptr;
}

all_domain_list *session_all_domains_get(session *s, const char *filter) {
    context_list *chain = root_chain_domains(s);
    return chain ? all_domain_list_load(s, chain, filter) : nullptr;
}

domain_list *domain_list_load(session *s, context_list *chain, const char *filter) {
    return load_list<domain_list>(s, chain, filter, "domain_list", "LIST DOMAINS\r\n", "LIST DOMAINS %s\r\n");
}

all_domain_list *all_domain_list_load(session *s, context_list *chain, const char *filter) {
    return load_list<all_domain_list>(s, chain, filter, "all_domain_list", "LIST ALLDOMAINS\r\n",
                                      "LIST ALLDOMAINS %s\r\n");
}

int domain_list_destroy(domain_list *l) { return destroy_list(l); }
int all_domain_list_destroy(all_domain_list *l) { return destroy_list(l); }
int domain_list_count_get(domain_list *l) { return count_of(l, "domain_list"); }
int all_domain_list_count_get(all_domain_list *l) { return count_of(l, "all_domain_list"); }

} // extern "C"
