// The access control and the TCP listeners of the POP3, IMAP and CLI
// services.
#define TVX_MODULE "listeners"
#include "cli_rec_impl.h"
#include "imap_rec_impl.h"
#include "listener_impl.h"
#include "pop3_rec_impl.h"

extern "C" {

// A null record goes on as a null record with a null chain, so head.chain is not read through it
// and the result is left to access_control_for_service.
access_control *pop3_get_access_control(pop3 *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}
access_control *imap_get_access_control(imap *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}
access_control *cli_get_access_control(cli *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}

// The literal goes along with the record and its chain; the compiler does not tie it to the record
// type, so a copied getter needs its own name.
listeners *pop3_listeners_get(pop3 *record, session *s) {
    return listeners_for_service(record, record ? record->head.chain : nullptr, s, "pop3");
}
listeners *imap_listeners_get(imap *record, session *s) {
    return listeners_for_service(record, record ? record->head.chain : nullptr, s, "imap");
}
// With a null record the call becomes (nullptr, nullptr, s, "cli"); the session is passed on
// untested as well.
listeners *cli_listeners_get(cli *record, session *s) {
    return listeners_for_service(record, record ? record->head.chain : nullptr, s, "cli");
}

} // extern "C"
