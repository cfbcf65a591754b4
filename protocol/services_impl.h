// The service switch set, for code that reads the switches directly.
#pragma once

#include "field_impl.h"
#include "tavrix/services.h"

// The switches, in wire order.
enum service_index {
    SERVICE_PROCESSING,
    SERVICE_SMTP_INCOMING,
    SERVICE_SMTP_OUTGOING,
    SERVICE_POP3,
    SERVICE_POP3_PROXY,
    SERVICE_RPOP,
    SERVICE_IMAP,
    SERVICE_IMAP_PROXY,
    SERVICE_WEBMAIL,
    SERVICE_WEBMAIL_PROXY,
    SERVICE_WEBADMIN,
    SERVICE_CLI,
    SERVICE_LOG,
    SERVICE_REPORTING,
    SERVICE_FTP_BACKUP,
    SERVICE_COUNT
};

struct service_switch {
    field f;            // integer field keyed by the switch's name: 1 on, 0 off
    int not_applicable; // never written nor counted as changed when set
};

struct services {
    service_switch sw[SERVICE_COUNT];
    int lent; // held by a record's setting and handed out: only the record frees it
};

// Hands out a set that a record's setting holds: services_destroy then
// refuses it, so a script cannot free it under its record.
inline services *services_lend(services *set) {
    if (set)
        set->lent = 1;
    return set;
}

// Frees a set whoever holds it (the owner's own destroy path).
extern "C" void services_free(services *set);

// The switch's wire name ("processing", "smtpIncoming", ...).
const char *service_name(int index);
