// The model's knowledge of a domain's storages (see model_storages.h).
#include "fake/model_storages.h"

#include <sstream>

namespace fake {

namespace {

// Lists a domain's storages and their figures from the items kept under "<domain>/storages". Both
// handlers first ask answers, which wants a domain path and major version 5 or later, and
// otherwise decline with an empty string. Each item's value is one blank-separated row.
const std::regex kDomainPath(R"(domain:[^/]+)");

bool answers(const Request &r) { return major_of(r.model) >= 5 && std::regex_match(r.path, kDomainPath); }

} // namespace

void install_storages(Model &m)
{
    m.on(R"(LIST\s+storages)", [](Request &r) {
        if (!answers(r))
            return std::string();
        std::string out = "The list of storages registered to QUOREL:\r\n";
        for (const auto &i : r.model.context(r.path + "/storages").items) {
            // Extraction stops at the first blank, so the path is the first field and the figures
            // after it are left out.
            std::istringstream row(i.value);
            std::string path;
            row >> path;
            out += i.key + " (file://" + path + "?type=local)\r\n";
        }
        return out + r.ok();
    });
    m.on(R"(SHOW\s+StorageInformation)", [](Request &r) {
        if (!answers(r))
            return std::string();
        std::string out = "Storage         Max. file size  Max. file count  Total  Used  Expandable\r\n";
        for (const auto &i : r.model.context(r.path + "/storages").items) {
            std::istringstream row(i.value);
            std::string cell;
            // Runs of blanks collapse: "/data/a  10 5" becomes three cells, each followed by two
            // spaces.
            while (row >> cell)
                out += cell + "  ";
            out += "yes\r\n";
        }
        return out + r.ok();
    });
}

} // namespace fake
