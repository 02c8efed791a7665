#include "app/backup_space.h"
#include "app/paths.h"
#include "app/tmain.h"

#include <sys/stat.h>
#include <unistd.h>

namespace obnovnik {

namespace {

// A new archive holds the site's data: it is created with mode 0640, never readable by every
// local user (the archive control keeps an existing archive's mode). The umask is the one
// setting that reaches the file the library creates; nothing else creates files meanwhile.
class TPrivateFiles {
public:
    TPrivateFiles() : previous_(::umask(027)) {}
    ~TPrivateFiles() { ::umask(previous_); }
    TPrivateFiles(const TPrivateFiles&) = delete;
    TPrivateFiles& operator=(const TPrivateFiles&) = delete;

private:
    mode_t previous_;
};

std::string FreeSpaceText(const std::string& folder) {
    const std::optional<uint64_t> bytes = FreeBytes(folder);
    return bytes ? MegabytesDown(*bytes) : "neznano";
}

} // namespace

void TMain::PackArchive(const std::string& zipFile, const std::string& fileSpec,
                        const std::string& excludeSpec, const std::string& failure) {
    MhZip.ZipFile = zipFile;
    MhZip.FileSpec = fileSpec;
    MhZip.ExcludeSpec = excludeSpec;
    MhZip.Recurse = false;
    MhZip.StorePaths = 0;
    MhZip.CompMethod = 4;
    CheckStop();
    {
        const TPrivateFiles privateFiles;
        MhZip.setAction(kZipActionPack);
    }
    FlushStatus();
    if (MhZip.Status != kZipOk) {
        // The archive control keeps the old archive whole; the user needs to know why it failed.
        if (MhZip.Status == kZipCannotWrite || MhZip.Status == kZipDiskFull) {
            Log("Obvestilo: V mapi za varnostne kopije '" + fPotZaBackup.Text() + "' je prostih " +
                FreeSpaceText(FolderOfFile(zipFile)) + ".");
        }
        throw Exception(std::to_string(MhZip.Status) + failure);
    }
}

void TMain::TestArchive(const std::string& zipFile, const std::string& fileSpec,
                        const std::string& failure) {
    MhZip.ZipFile = zipFile;
    MhZip.FileSpec = fileSpec;
    MhZip.ExcludeSpec.clear();
    CheckStop();
    MhZip.setAction(kZipActionTest);
    FlushStatus();
    CheckStop();
    if (MhZip.Status != kZipOk) {
        throw Exception(std::to_string(MhZip.Status) + failure);
    }
}

void TMain::UnpackArchive(const std::string& zipFile, const std::string& fileSpec,
                          const std::string& excludeSpec, const std::string& destination,
                          const std::string& failure) {
    MhZip.ZipFile = zipFile;
    MhZip.FileSpec = fileSpec;
    MhZip.ExcludeSpec = excludeSpec;
    MhZip.DestPath = destination;
    MhZip.Overwrite = kZipOverwriteAlways;
    MhZip.CreateDirs = true;
    MhZip.Recurse = false;
    CheckStop();
    MhZip.setAction(kZipActionUnpack);
    FlushStatus();
    CheckStop();
    if (MhZip.Status != kZipOk) {
        throw Exception(std::to_string(MhZip.Status) + failure);
    }
}

} // namespace obnovnik
