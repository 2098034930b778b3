// Where the product directory lies on this machine. A directory with a drive letter is
// a DOS path on the drives INSTALL maps with INSTALL_DRIVES (which it passes on to
// faxconf); anything else is a host path. Each existing component is found without
// regard to letter case, as DOS finds it; ".." never climbs above a drive's root.
#include "faxconf/faxconf.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>

namespace {

// The root of a drive: the first medium of its entry; false when the drive is not
// mapped or holds no medium. Without INSTALL_DRIVES the map is C=/.
bool drive_root(char letter, std::string *root) {
    const char *env = std::getenv("INSTALL_DRIVES");
    std::string map = env != nullptr ? env : "C=/";
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    size_t start = 0;
    while (start <= map.size()) {
        size_t end = map.find(';', start);
        if (end == std::string::npos)
            end = map.size();
        std::string entry = map.substr(start, end - start);
        start = end + 1;
        if (entry.size() < 2 || entry[1] != '=' ||
            std::toupper(static_cast<unsigned char>(entry[0])) != letter)
            continue;
        std::string rest = entry.substr(2);
        size_t comma = rest.find(',');
        std::string paths = rest.substr(0, comma);
        if (comma != std::string::npos) {
            std::string options = "," + rest.substr(comma + 1) + ",";
            if (options.find(",empty,") != std::string::npos)
                return false;
        }
        *root = paths.substr(0, paths.find('|'));
        return !root->empty();
    }
    return false;
}

// The name of an entry of dir equal to name without regard to case, else name itself
// (in upper case when from a DOS path, as DOS creates names).
std::string find_entry(const std::string &dir, const std::string &name, bool dos) {
    if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                std::string found = e->d_name;
                closedir(d);
                return found;
            }
        }
        closedir(d);
    }
    if (!dos)
        return name;
    std::string upper = name;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool has_drive(const char *dir) {
    return std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
}

}  // namespace

bool resolve_product_dir(const char *dir, char *host, unsigned size) {
    std::string path;
    if (!has_drive(dir)) {
        path = dir;
    } else {
        std::string root;
        if (!drive_root(dir[0], &root))
            return false;
        // A path without a backslash after the colon is taken from the root as well:
        // faxconf has no current directory of its own on the drive.
        std::string here = root;
        size_t depth = 0;
        std::string rest = dir + 2;
        size_t i = 0;
        while (i <= rest.size()) {
            size_t j = rest.find_first_of("\\/", i);
            if (j == std::string::npos)
                j = rest.size();
            std::string part = rest.substr(i, j - i);
            i = j + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (depth > 0) {
                    here.erase(here.find_last_of('/'));
                    depth--;
                }
                continue;
            }
            here += "/" + find_entry(here, part, true);
            depth++;
        }
        path = here;
    }
    if (path.size() + 1 > size)
        return false;
    std::memcpy(host, path.c_str(), path.size() + 1);
    return true;
}

FILE *open_product_file(const char *dir, const char *name) {
    char host[4096];
    if (!resolve_product_dir(dir, host, sizeof host))
        return nullptr;
    std::string base = host;
    std::string file = find_entry(base, name, has_drive(dir));
    std::string full = base.empty() ? file : (base.back() == '/' ? base + file : base + "/" + file);
    return std::fopen(full.c_str(), "wb");
}
