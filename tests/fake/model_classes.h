// What the fake CLI's model knows of a domain's account classes and of the
// settings records that accounts, classes and a domain's defaults share:
// the send and receive restrictions with their exception lists, and the
// webmail advertising.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model these commands.  State lives in the settings store:
//   "domain:<d>/accountclass:<name>"   one class (major version 5 and
//        later): "name" and the 64-bit "storageId".  Each domain starts
//        with "gold" (storageId 9007199254740993) and "silver" (0), seeded
//        the first time its classes are listed or entered.  "LIST
//        ACCOUNTCLASSES [pattern]" (pattern with '*' and '?', without
//        regard to case) lists them; the ADD context is refused for a
//        class that exists and creates it on COMMIT; a committed "SET
//        name" moves it; "REMOVE accountclass name <n>" acts at once.
//   ".../sendrecvrestrictions", "domain:<d>/accountdefaultsendrecvrestrictions"
//        four settings; the exception lists ("LIST sendPolicyExceptions",
//        "ADD|REMOVE sendPolicyException <n>", "RESET sendPolicyExceptions",
//        the same for recv) act at once.  A list starts inherited (title
//        "inherited", seeded with "inherited.example"); a change makes it
//        explicit, RESET inherited again.  Duplicates are kept.
//   ".../webmailadvertising", "domain:<d>/accountdefaultwebmailadvertising"
//        three switches and three banner texts; at an account and at a
//        domain's defaults every setting inherits (bare values), under a
//        class none does.
void install_classes(Model &m);

} // namespace fake
