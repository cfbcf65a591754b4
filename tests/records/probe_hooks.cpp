// Hooks of the test records.
#include "probe_inherit_rec_impl.h"

int probe_inherit_init(void *record, int) {
    auto *r = static_cast<probe_inherit *>(record);
    r->head.apply_inherit = 1;
    r->head.show_inherit = 1;
    return 0;
}

#include "probe_wide_rec_impl.h"
#include "tavrix/helper.h"

// Runs before the SHOW: asks the server something first, in the record's
// context.
int probe_wide_first(void *record, session *s) {
    auto *r = static_cast<probe_wide *>(record);
    if (session_context_ensure(s, r->head.chain) != 0)
        return -1;
    r->first_loads++;
    return do_command(session_connection_get(s), "GET FIRST\r\n", "", "", "");
}
