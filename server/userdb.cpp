// The user database service record's entry point, and what the module's
// records share.
#define TVX_MODULE "userdb"
#include "directory_impl.h"

#include "protocol/context_impl.h"
#include "server_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

std::string chain_key(const context_list *chain, int position) {
    const context_list *last = chain ? context_list_last(const_cast<context_list *>(chain)) : nullptr;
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

int command_in(session *s, context_list *chain, const char *format, const char *value) {
    if (session_context_ensure(s, chain) < 0)
        return -1;
    return do_command(session_connection_get(s), format, value, "", "") == 0 ? 0 : -1;
}

extern "C" {

userdb *server_config_userdb(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG userdb\r\n", "COMMIT\r\n");
    return chain ? userdb_load(s, chain) : nullptr;
}

} // extern "C"
