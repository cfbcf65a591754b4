// The children a proxy record hands out: its mapping data and its
// connection data, each a new record loaded in a context of its own below
// the proxy's and owned by the caller.  The POP3 and IMAP proxies and the
// webmail proxy share them.
#pragma once

#include "protocol/record.h"
#include "tavrix/proxy.h"

// The child of `record` (a record of `owner`): a copy of its chain with the
// child's node ("CONFIG MAPPINGDATA" or "CONFIG CONNECTIONDATA", left with
// DONE, committed with the proxy), loaded by the child's loader.  A missing
// record records "Invalid argument: <owner's name>", a missing session
// "Invalid argument: session"; a record waiting in its ADD context records
// the CLI error "Operation not supported on object waiting to be added";
// each gives NULL, and so does a failed load.
mapping_data *proxy_mapping_data_open(const rec_desc *owner, void *record, session *s);
connection_data *proxy_connection_data_open(const rec_desc *owner, void *record, session *s);
