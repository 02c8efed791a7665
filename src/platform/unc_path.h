#pragma once

#include <string>
#include <string_view>

// Backup folders on another machine are named in UNC form for the SQL Server; the workstation
// itself reaches them through the CIFS mount of their share.
namespace obnovnik {

// True for a path in UNC form: it begins with two backslashes.
bool IsUncPath(std::string_view path);

// The file that lists the mounted file systems, in the /proc/mounts format: $OBNOVNIK_MOUNTS when
// set and not empty (tests give a table of their own), else /proc/mounts.
std::string MountTablePath();

// The workstation's own path for a path that may be in UNC form: "\\host\share\dir\file" becomes
// the mount point of the CIFS mount of //host/share (host and share in any letter case) +
// "/dir/file" (every further "\" becomes "/"). Any other path comes back unchanged. A UNC path
// whose share is not mounted (or that names no share) throws obnovnik::Exception
// (platform/exception.h) with the message "Pot '" + path + "' ni dosegljiva: mapa v skupni rabi ni
// priklopljena." — it never becomes a relative folder named "\\host..." in the working directory.
// A ".." after the share is refused the same way, so that no path leads out of the mount. The
// mount table is read at each call: shares come and go.
std::string WorkstationPath(const std::string& path);

} // namespace obnovnik
