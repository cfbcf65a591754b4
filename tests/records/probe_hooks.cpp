// Hooks of the test records.
#include "probe_inherit_rec_impl.h"

int probe_inherit_init(void *record, int) {
    auto *r = static_cast<probe_inherit *>(record);
    r->head.apply_inherit = 1;
    r->head.show_inherit = 1;
    return 0;
}
