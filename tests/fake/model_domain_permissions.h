// What the fake CLI's model knows of a domain's permissions context:
// "CONFIG PERMISSIONS" below a domain (unknown before version 5), its
// listing "LIST PERMISSIONS" with one block per administrator user and
// group that holds rights on the domain, and GRANT, REVOKE and DENY of
// domain permissions to an administrator user or group, which act at once.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  The permissions are those of the
// access-control list's store (install_aacl, model_aacl.h):
//   "aacl:user:<name>/domain:<domain>"   one item per permission
// A user or group is listed on a domain once it has such a context there;
// the listing escapes double quotes and backslashes in names.
void install_domain_permissions(Model &m);

} // namespace fake
