// The lists of the server's domains ("LIST DOMAINS", "LIST ALLDOMAINS") and
// the reader of name lists that the domain's child lists share.
#define TVX_MODULE "domain_list"
#include "domain_impl.h"

#include <cstdlib>
#include <cstring>

#include "protocol/root_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

struct domain_list {
    context_list *chain; // owned
    list_header names;   // owned strings
};

struct all_domain_list {
    context_list *chain;
    list_header names;
};

int tvx_read_names(session *s, list_header *names, const char *plain, const char *filtered, const char *filter) {
    auto on_name = [&](const char *text) {
        char *copy = text ? strdup(text) : nullptr;
        if (list_append_not_null(names, copy) != 0) {
            free(copy);
            return -1;
        }
        return 0;
    };
    // An error status or anything out of place fails the list without an
    // entry of its own.
    reply_command command = *filter ? reply_command(filtered, filter) : reply_command(plain);
    return read_name_list(session_connection_get(s), command, nullptr, on_name);
}

namespace {

template <typename L> int destroy_list(L *l) {
    if (!l)
        return -1;
    tvx_record_dead(l);
    list_header_destroy(&l->names);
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
    l->names = list_header_init(string_destroy);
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

TVX_LIST_ITERATOR(domain, domain_list, "domain_list", const char, &owner->names);
TVX_LIST_ITERATOR(all_domain, all_domain_list, "all_domain_list", const char, &owner->names);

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
