/*
 * Turns a member name into checked path parts for unpacking, rejecting names that would place a
 * file outside the destination folder.
 */
#include "zip/zip_member_path.h"

#include "zip/mhzip.h"
#include "zip/zip_error.h"

namespace obnovnik {

std::vector<std::string> SafeMemberPath(std::string_view name) {
    const auto unsafe = [&](const char* why) {
        return EZip(kZipUnsafeMember, "member " + std::string(name) + " " + why);
    };
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        throw unsafe("has an absolute name");
    }
    if (name.size() >= 2 && name[1] == ':') {
        throw unsafe("names a drive");
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop runs until start passes the end, so the part after the last separator is seen.
    // Empty parts, from "a//b" or a trailing separator, are dropped: "a/./b\c.txt" gives a, b and
    // c.txt.
    while (start <= name.size()) {
        auto stop = name.find_first_of("/\\", start);
        if (stop == std::string_view::npos) {
            stop = name.size();
        }
        const std::string_view part = name.substr(start, stop - start);
        if (part == "..") {
            throw unsafe("climbs out of the destination folder");
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = stop + 1;
    }
    // "." or an empty name leaves no parts and throws, while "./" is a folder member and comes
    // back empty.
    if (parts.empty() && !IsFolderMember(name)) {
        throw unsafe("has no name");
    }
    return parts;
}

bool IsFolderMember(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

} // namespace obnovnik
