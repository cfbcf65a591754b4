// What the fake CLI's model knows of delegated administration: the
// administrative access-control list ("ENTER AACL", refused before version
// 5), its administrator users and groups, their permission sets, effective
// permissions and group members.
//
// Every change in these contexts acts at once, as the server applies them:
// ADD admin-user / admin-group creates the object when its context is
// entered, REMOVE and PURGE act at once, and SET name/description/password,
// ADD/REMOVE parent-group and GRANT/REVOKE/DENY take effect when accepted;
// DONE and BACK only leave.  State lives in the model's settings store,
// apart from the context paths:
//   "aacl:users", "aacl:groups"           one item per name, in creation order
//   "aacl:user:<name>", "aacl:group:<n>"  description, password, parents
//                                         (blank-separated group names)
//   "aacl:user:<name>/server"             server-level permissions: one item
//   "aacl:user:<name>/domain:<domain>"    per name, value "allow" or "deny"
//   "aacl:resources"                      resource name -> external id
#pragma once

#include <string>

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above and seeds the users "admin" and
// "joe", the groups "admins" and "helpdesk", a few permissions and two
// resources (kept when the store already holds administrators).
void install_aacl(Model &m);

// Setting up a test: kind is "user" or "group"; level "server" or a domain.
void aacl_add(Model &m, const std::string &kind, const std::string &name, const std::string &description = "",
              const std::string &parents = "");
void aacl_permission(Model &m, const std::string &kind, const std::string &name, const std::string &level,
                     const std::string &permission, const std::string &state);

} // namespace fake
