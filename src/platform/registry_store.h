#pragma once

#include "platform/file_rewrite.h"
#include "platform/registry_file.h"

#include <string>

namespace obnovnik {

// The settings file: $OBNOVNIK_REGISTRY when set, else /etc/obnovnik/registry.reg.
std::string RegistryFilePath();

// The settings file cannot be read, locked or written; the message says which file and why.
class ERegistryIo : public EFileIo {
public:
    using EFileIo::EFileIo;
};

// The settings as they are now, without a lock: writers replace the file in one rename, so a
// reader sees the old or the new file whole. A missing file is an empty registry.
// Throws ERegistryMalformed or ERegistryIo.
RegistryFile LoadRegistryFile(const std::string& path);

// One read-modify-write of the settings file. Writers take turns on an exclusive flock of the
// sidecar file "<file>.lock", which is never renamed, so the lock outlives every replacement.
class RegistryUpdate {
public:
    // Creates the file's folder when missing, waits for the lock and reads the file.
    // Throws ERegistryMalformed or ERegistryIo; nothing is written then.
    explicit RegistryUpdate(const std::string& path);
    ~RegistryUpdate();
    RegistryUpdate(const RegistryUpdate&) = delete;
    RegistryUpdate& operator=(const RegistryUpdate&) = delete;

    RegistryFile& File() { return file_; }

    // Writes File() to a temporary file in the same folder, syncs it and renames it over the
    // old file, keeping the old file's mode, owner and group (a new file gets 0600).
    // Throws ERegistryIo; the old file is then left as it was.
    void Commit();

private:
    FileRewrite rewrite_;
    RegistryFile file_;
};

} // namespace obnovnik
