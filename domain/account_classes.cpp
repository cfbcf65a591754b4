// The account classes of a domain: listed in the domain's context, each
// class loaded in its own; additions and removals reach the server at once.
#define TVX_MODULE "account_class"
#include "account_classes_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/members.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

struct account_classes {
    context_list *chain; // owned: the domain's chain, no node added
    list_header classes; // owned classes, listing order
};

TVX_LIST_ITERATOR(account_class, account_classes, "account_classes", account_class, &owner->classes);

namespace {

// Classes exist from major version 5 on; before, every operation fails
// without an entry (a missing session is named by the version query).
constexpr tvx_gate kClassGate{5, 0};
bool classes_exist(session *s) { return tvx_gate_passes(s, kClassGate) == 1; }

// The listing command's buffer.
constexpr int kListSize = 100;
constexpr const char *kEnter = "UPDATE accountclass name %s\r\n";

// "UPDATE accountclass name <name>": the name is the fourth word.
const rec_members kClasses{&account_class_desc, CONTEXT_ACCOUNT_CLASS, kEnter, "REMOVE accountclass name %s\r\n",
                           3, ACCOUNT_CLASS_F_NAME, "account_class_error", TVX_MODULE};

account_classes *create_list(context_list *chain) {
    auto *set = static_cast<account_classes *>(calloc(1, sizeof(account_classes)));
    if (!set) {
        ERR_MEMORY(sizeof(account_classes));
        return nullptr;
    }
    set->chain = chain;
    set->classes = list_header_init(account_class_free);
    set->classes.count = 0;
    tvx_record_born(set, "account_classes");
    return set;
}

account_classes *load_list(session *s, context_list *chain, const char *command) {
    if (!s || !chain || !classes_exist(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    account_classes *set = create_list(chain);
    if (!set) {
        context_list_destroy(chain);
        return nullptr;
    }
    if (rec_members_load(kClasses, &set->classes, set->chain, s, command, 1) < 0) {
        account_classes_destroy(set);
        return nullptr;
    }
    return set;
}

} // namespace

int account_class_free(void *record) {
    if (!record)
        return -1;
    rec_destroy(&account_class_desc, record);
    return 0;
}

extern "C" {

account_classes *account_classes_get(domain *d, session *s, const char *filter) {
    context_list *chain =
        tvx_child_getter_chain(d, domain_chain(d), s, "domain", kClassGate, false, CONTEXT_NONE, nullptr, nullptr);
    return chain ? account_classes_load_with_filter(s, chain, filter) : nullptr;
}

account_classes *account_classes_load_with_filter(session *s, context_list *chain, const char *filter) {
    char command[kListSize];
    if (filter && *filter) {
        // The filter travels unquoted: one word, or the listing would be
        // another command.
        if (!value_fits_word(filter)) {
            ERR_ARG("filter");
            context_list_destroy(chain);
            return nullptr;
        }
        int needed = snprintf(command, sizeof command, "LIST ACCOUNTCLASSES %s\r\n", filter);
        if (needed < 0 || needed >= kListSize) {
            ERR_BUFFER(needed + 1, kListSize);
            context_list_destroy(chain);
            return nullptr;
        }
    } else {
        snprintf(command, sizeof command, "LIST ACCOUNTCLASSES\r\n");
    }
    return load_list(s, chain, command);
}

account_classes *account_classes_load(session *s, context_list *chain) {
    return load_list(s, chain, "LIST accountclasses\r\n");
}

void account_classes_destroy(account_classes *set) {
    if (!set)
        return;
    tvx_record_dead(set);
    list_header_destroy(&set->classes);
    context_list_destroy(set->chain);
    free(set);
}

account_class *account_classes_add(account_classes *set, session *s, const char *name) {
    if (!set)
        ERR_ARG("account_classes");
    if (!name)
        ERR_ARG("name");
    if (!set || !name)
        return nullptr;
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return nullptr;
    }
    if (!classes_exist(s))
        return nullptr;
    // The name travels unquoted as the class's key.
    if (!*name || !value_fits_word(name)) {
        ERR_ARG("name");
        return nullptr;
    }
    char command[256];
    int needed = snprintf(command, sizeof command, "ADD accountclass name %s\r\n", name);
    if (needed < 0 || needed >= (int)sizeof command) {
        ERR_BUFFER(needed + 1, sizeof command);
        return nullptr;
    }
    return static_cast<account_class *>(rec_members_add(kClasses, &set->classes, set->chain, s, command, name));
}

int account_classes_remove(account_classes *set, session *s, account_class *c) {
    if (!set)
        ERR_ARG("account_classes");
    if (!c)
        ERR_ARG("account_class");
    if (!set || !c || !s || !classes_exist(s))
        return -1;
    // A class of another list is neither removed here nor handed out.
    if (rec_members_remove(kClasses, &set->classes, set->chain, s, c, "account_class") < 0)
        return -1;
    c->head.lent = 0; // the caller's from now on
    return 0;
}

// The caller holds no handle to the class it names: the class removed is
// freed here (a handle the script got earlier is refused from then on).
int account_classes_remove_by_name(account_classes *set, session *s, const char *name) {
    account_class *c = account_classes_account_class_get_by_name(set, name);
    if (!c || account_classes_remove(set, s, c) < 0)
        return -1;
    account_class_free(c);
    return 0;
}

account_class *account_classes_account_class_get_by_name(account_classes *set, const char *name) {
    if (!set)
        ERR_ARG("account_classes");
    if (!name)
        ERR_ARG("data");
    if (!set || !name)
        return nullptr;
    return static_cast<account_class *>(rec_members_find(kClasses, &set->classes, name));
}

int account_class_name_set(account_class *c, const char *name) {
    if (!c)
        ERR_ARG("account_class");
    if (!name)
        ERR_ARG("name");
    if (!c || !name)
        return -1;
    // Once committed, the name enters the class's context as one word.
    if (!*name || !value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    if (!tvx_command_fits(kEnter, name))
        return -1;
    return rec_str_set(&account_class_desc, c, ACCOUNT_CLASS_F_NAME, name);
}

int account_class_destroy(void *record) { return rec_destroy_checked(&account_class_desc, record); }

context_list *account_class_get_ctx_list(account_class *c) { return c ? c->head.chain : nullptr; }

} // extern "C"
