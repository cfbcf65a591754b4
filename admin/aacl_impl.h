// The access-control list record, as the administrator records see it.
#pragma once

#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/aacl.h"

struct aacl {
    context_list *chain; // owned; its last node is the AACL context
    list_header users;   // owned strings, each list -1 until its first name
    list_header groups;
    list_header domain_principals;
    list_header server_principals;
    list_header resources;
};

// Appends a copy of the name to one of the record's lists; 0 or -1.
int aacl_names_append(list_header *names, const char *name);
// The first name equal to `name` without regard to case, or NULL.
list *aacl_find_name(list_header *names, const char *name);
// That name leaves the list (nothing when none is equal); 0 or -1.
int aacl_forget_name(list_header *names, const char *name);
// Brings the CLI into the chain's context and sends one command there (the
// format takes the value for its %s); the command's result.
int aacl_command_in(session *s, context_list *chain, const char *format, const char *value);
