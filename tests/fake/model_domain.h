// What the fake CLI's model knows of domains: the domain lists of the top
// level, a domain's aliases and the names of the objects inside it, their
// removal, and default settings for a domain, its password rules and its
// migration defaults.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  Alias changes and removals take
// effect at once, as the server applies them; a domain shown for the first
// time gets default settings.  State lives in the model's settings store:
//   "domain:<name>"                    the domain's settings
//   "domain:<name>/aliases"            one item per alias (key = alias)
//   "domain:<name>/account:<n>" ...    objects (account, list, forwarder,
//                                      group, folderrcpt)
void install_domain(Model &m);

// The rule of a settings context below a domain entered by "CONFIG <word>"
// (path key `key`), which servers older than major version `since` do not
// know ("Unknown command").
ContextRule domain_config_rule(const std::string &word, const std::string &key, int since);

} // namespace fake
