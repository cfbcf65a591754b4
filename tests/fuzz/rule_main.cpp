// The rule-coverage harness of a fuzz target: its own LLVMFuzzerTestOneInput
// with a scanner that counts the rules whose action runs (rule_trace.h).
// Replays the files named, every file of a directory named, then prints the
// scanner's source and, for each of its rules in the order of that file, how
// often its action ran:
//
//     scanner protocol/list.l
//     inputs 31
//     rule 1 3
//     ...
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" const char tvx_rule_scanner[]; // the .l file, from the source root

namespace {

std::vector<unsigned long> counts; // by rule number, from 1

bool replay(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return true;
}

// The files to replay: a directory stands for its files, in name order.
void collect(const std::string &path, std::vector<std::string> &files) {
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(path + "/" + e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
}

} // namespace

extern "C" void tvx_rule_fired(int rules, int rule) {
    if (counts.empty())
        counts.assign(static_cast<size_t>(rules) + 1, 0);
    if (rule > 0 && static_cast<size_t>(rule) < counts.size())
        counts[static_cast<size_t>(rule)]++;
}

int main(int argc, char **argv) {
    // A stray byte fires some rule of every scanner, which tells the number
    // of rules; its count is not the corpus's.
    static const uint8_t probe[] = {'\n', '~', '\n'};
    LLVMFuzzerTestOneInput(probe, sizeof probe);
    std::fill(counts.begin(), counts.end(), 0);

    std::vector<std::string> files;
    for (int i = 1; i < argc; i++)
        collect(argv[i], files);
    for (const std::string &f : files) {
        if (!replay(f)) {
            fprintf(stderr, "%s: cannot read\n", f.c_str());
            return 2;
        }
    }
    if (counts.empty()) {
        fprintf(stderr, "no rule of the scanner fired\n");
        return 2;
    }
    printf("scanner %s\ninputs %zu\n", tvx_rule_scanner, files.size());
    for (size_t r = 1; r < counts.size(); r++)
        printf("rule %zu %lu\n", r, counts[r]);
    return 0;
}
