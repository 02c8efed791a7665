/*
 * Locates, reads and rewrites the settings file, and turns every EFileIo from the file layer into
 * ERegistryIo. LoadRegistryFile reads without a lock, while RegistryUpdate reads through its
 * FileRewrite, lets the caller edit File() and writes it back in Commit. Commit also warns on
 * stderr when the rewrite takes rights away.
 */
#include "platform/registry_store.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace obnovnik {

namespace {

// The file holds passwords: a copy made readable to all (a Windows export copied in as 0644)
// loses every right of others at the first rewrite.
const FileKind kSettingsFile{
    .qualifier = " z nastavitvami", .newMode = 0600, .keptMode = 0770, .makeFolders = true};

} // namespace

std::string RegistryFilePath() {
    const char* env = std::getenv("OBNOVNIK_REGISTRY");
    return env != nullptr && *env != '\0' ? env : "/etc/obnovnik/registry.reg";
}

RegistryFile LoadRegistryFile(const std::string& path) {
    std::string bytes;
    struct stat st {};
    try {
        // A false return counts as no file: bytes stay empty, so Parse yields an empty registry.
        if (!ReadWholeFile(path, kSettingsFile.qualifier, bytes, st)) {
            bytes.clear();
        }
    } catch (const EFileIo& e) {
        throw ERegistryIo(e.Message());
    }
    return RegistryFile::Parse(bytes, path);
}

// rewrite_ is declared before file_, so it is built first and its bytes exist by the time file_
// parses them.
RegistryUpdate::RegistryUpdate(const std::string& path) try
    : rewrite_(path, kSettingsFile), file_(RegistryFile::Parse(rewrite_.Bytes(), rewrite_.Path())) {
} catch (const EFileIo& e) {
    throw ERegistryIo(e.Message());
}

RegistryUpdate::~RegistryUpdate() = default;

void RegistryUpdate::Commit() {
    const bool existed = rewrite_.Existed();
    // Taken before the rewrite, from the file as it was read.
    const mode_t before = rewrite_.Stat().st_mode & 07777;
    try {
        rewrite_.Commit(file_.Serialize());
    } catch (const EFileIo& e) {
        throw ERegistryIo(e.Message());
    }
    // The mask 07007 matches the others' bits and the setuid, setgid and sticky bits. For example,
    // a 0644 file has 0004 set, so the message reports 0644 becoming 0640, which is that mode
    // masked by keptMode.
    if (existed && (before & 07007) != 0) {
        std::fprintf(stderr,
                     "Obnovnik: datoteka z nastavitvami '%s' hrani gesla, zato so drugim "
                     "uporabnikom odvzete pravice (način %04o je zdaj %04o).\n",
                     rewrite_.Path().c_str(), static_cast<unsigned>(before),
                     static_cast<unsigned>(before & kSettingsFile.keptMode));
    }
}

} // namespace obnovnik
