/*
 * Reads a mount table line by line into source, mount point and type, decoding the kernel's octal
 * escapes in the first two.
 */
#include "platform/mount_table.h"

#include <fstream>
#include <sstream>

namespace obnovnik {

namespace {

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

std::string DecodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The kernel escapes one byte each: "\ooo" up to "\377".
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
    std::vector<MountEntry> entries;
    std::ifstream table(path);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string source;
        std::string point;
        std::string type;
        // Fields are split at whitespace, so the escapes keep blanks inside paths from splitting
        // them; fields after the third are ignored, and a file that cannot be opened ends the loop
        // at once.
        if (fields >> source >> point >> type) {
            entries.push_back({DecodeMountField(source), DecodeMountField(point), type});
        }
    }
    return entries;
}

} // namespace obnovnik
