// The SSL control of a TCP listener: a plain settings record below the
// listener's context; its constructor and its untyped destroy function.
#define TVX_MODULE "ssl_control"
#include "ssl_control_rec_impl.h"

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/listener.h"

extern "C" {

ssl_control *ssl_control_create(int major) { return static_cast<ssl_control *>(rec_new(&ssl_control_desc, major)); }

int ssl_control_destroy(void *record) {
    if (!record)
        return -1;
    if (!tvx_record_alive_as(record, "ssl_control")) {
        ERR_ARG("ssl_control");
        return -1;
    }
    rec_destroy(&ssl_control_desc, record);
    return 0;
}

} // extern "C"
