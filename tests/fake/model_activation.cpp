// The model's knowledge of the domain activation requests (see
// model_activation.h).
#include "fake/model_activation.h"

namespace fake {

// Lists and clears the requests held as items of the "activation-requests" context. Both handlers
// answer only at the top level, where the path is empty, and from major version 5; otherwise they
// return an empty string and leave the command to other rules.
void install_activation_requests(Model &m)
{
    m.on(R"(LIST\s+domainActivationRequests)", [](Request &r) {
        if (!r.path.empty() || major_of(r.model) < 5)
            return std::string();
        std::string out = "The list of domain activation requests:\r\n";
        for (const auto &i : r.model.context("activation-requests").items)
            out += i.key + " - " + i.value + "\r\n";
        return out + r.ok();
    });
    m.on(R"(CLEAR\s+domainActivationRequests)", [](Request &r) {
        if (!r.path.empty() || major_of(r.model) < 5)
            return std::string();
        // Only the items go, so a later LIST still prints its title, with no entries.
        r.model.context("activation-requests").items.clear();
        return r.ok();
    });
}

} // namespace fake
