// What the fake CLI's model knows of quotas, mailbox quotas and public
// folders.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model these commands.  State lives in the settings store:
//   ".../quotas", "domain:<d>/accountdefaultquotas"
//        the quotas of an account, an account class, a mailing list, public
//        folders, or a domain's defaults.  The first SHOW seeds them: six
//        settings everywhere, and from major version 5 at an account, a
//        class and a domain's defaults the notification and purge settings
//        too.  From major version 5 every setting of an account and a class
//        starts inherited ("[inherited]" marks; RESET and SHOW ATTR).
//   "<owner>/mboxes"            the mailboxes of an account, a mailing list
//        or public folders (key = name), seeded with "INBOX" and "Sent" the
//        first time they are listed unless the test stored some.  "LIST
//        MBOXES" lists them in the owner's context and in its quotas.
//   "<owner>/mboxquota:<name>"  "messageCount" and "messageSize" of one
//        mailbox (0 until set): "SHOW MBOXQUOTA mboxName <name>" (quoted or
//        not) in the quotas context shows them, "SET MboxQuota mboxName <n>
//        messageCount <c> messageSize <s>" stages both like any SET.
//   "domain:<d>/public-folder", "domain:<d>/account:<n>/public-folders"
//        the folder's "name" (seeded "Public"); "ADD MBOX <name>" and
//        "REMOVE MBOX <name>" (quoted or not, found without regard to case)
//        act at once; adding a mailbox the folder has is refused.
void install_quotas(Model &m);

} // namespace fake
