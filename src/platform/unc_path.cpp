#include "platform/unc_path.h"

#include "platform/exception.h"
#include "platform/mount_table.h"
#include "platform/unc_name.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace obnovnik {

namespace {

bool IsCifs(const MountEntry& entry) {
    return entry.type == "cifs" || entry.type == "smb3";
}

// The mount point of the share, the last one listed (the one on top) when it is mounted twice.
std::optional<std::string> MountPointOf(const UncName& name) {
    const auto entries = ReadMountTable(MountTablePath());
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!IsCifs(*entry) || !entry->source.starts_with("//")) {
            continue;
        }
        std::string source = entry->source;
        std::ranges::replace(source, '/', '\\');
        // A mount of a folder inside the share is not the share.
        const auto mounted = SplitUncName(source);
        if (mounted && mounted->rest.empty() && name.IsShare(mounted->host, mounted->share)) {
            return entry->point;
        }
    }
    return std::nullopt;
}

} // namespace

bool IsUncPath(std::string_view path) {
    return path.starts_with("\\\\");
}

std::string MountTablePath() {
    const char* env = std::getenv("OBNOVNIK_MOUNTS");
    return env != nullptr && *env != '\0' ? env : "/proc/mounts";
}

std::string WorkstationPath(const std::string& path) {
    if (!IsUncPath(path)) {
        return path;
    }
    const auto name = SplitUncName(path);
    const auto point = name && !name->LeavesShare() ? MountPointOf(*name) : std::nullopt;
    if (!point) {
        throw Exception("Pot '" + path + "' ni dosegljiva: mapa v skupni rabi ni priklopljena.");
    }
    if (name->rest.empty()) {
        return *point;
    }
    return (point->ends_with('/') ? *point : *point + "/") + name->rest;
}

} // namespace obnovnik
