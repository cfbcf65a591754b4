// What the fake CLI's model knows of message filters at every level.
#pragma once

#include <string>

#include "fake/model.h"

namespace fake {

// Teaches the model the commands of the filters contexts ("CONFIG FILTERS"
// below the server, a domain, an account, an account class, a mailing list,
// a group, a forwarder or a folder recipient, and "CONFIG
// accountDefaultFilters" below a domain) and of the filters in them, and
// seeds the server's log settings of filtering and its integrated filter
// "av scan" with the parameters maxSize = 1024 and mode = fast (kept when
// the store already holds them).  State lives in the model's settings store:
//   "<level>"                            the level's settings: at the server
//        ("server/filters") logType, logLevel, logHost; below an account
//        filtersInherited
//   "<level>/scriptfilter:<name>"        a script filter (name, type, file,
//        and "text" once a body was uploaded with "UPLOAD FILTER")
//   "<level>/socketfilter:<name>"        a socket filter
//   "<level>/activefilter:<priority>"    an active filter
//   "<level>/integratedfilter:<name>"    an integrated filter (server level
//        only); its parameters at ".../configparams" (key = name; "LIST
//        ConfigParams", "ADD|UPDATE ConfigParam name <n> value \"<v>\"" and
//        "REMOVE ConfigParam name <n>" act at once), its database update
//        status at ".../databaseupdatestatus" ("UPDATE database" starts it,
//        "show databaseupdatestatus" shows it, idle until then)
// "LIST FILTERS" lists the level in its four sections (the integrated one
// at the server level only), names in the store's order, and always the
// server's own script filter "ZIZorizArudir".  Filters are entered by
// their names, quoted or not; an ADD context is refused for a key in use
// and creates the filter with DONE; a committed "SET name" (or "SET
// priority") moves it; "REMOVE <kind> ..." acts at once; "RESET" in a
// filters context drops every filter of the level at once and makes an
// account's filters inherited again.
void install_filters(Model &m);

enum class FilterKind { Script, Socket, Active, Integrated };

// Stores a filter with default settings at a level path ("server/filters",
// "domain:example.com/filters", ...); returns its path.
std::string add_filter(Model &m, const std::string &level, FilterKind kind, const std::string &key);

} // namespace fake
