#include "app/paths.h"
#include "app/tmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace obnovnik {

namespace {

// An archive that did not exist is created empty with mode 0640 before the control packs into
// it, so it is never readable by every local user (an existing file keeps its mode); a pack
// that fails removes it again.
class TNewArchive {
public:
    explicit TNewArchive(const std::string& path) : path_(path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd >= 0) {
            created_ = true;
            (void)::fchmod(fd, 0640); // whatever the umask
            ::close(fd);
        }
    }
    ~TNewArchive() {
        struct stat st {};
        if (created_ && !kept_ && ::stat(path_.c_str(), &st) == 0 && st.st_size == 0) {
            ::unlink(path_.c_str());
        }
    }
    TNewArchive(const TNewArchive&) = delete;
    TNewArchive& operator=(const TNewArchive&) = delete;
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool created_ = false;
    bool kept_ = false;
};

std::string FreeSpaceText(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) {
        return "neznano";
    }
    const unsigned long long bytes =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

} // namespace

void TMain::PackArchive(const std::string& zipFile, const std::string& fileSpec,
                        const std::string& excludeSpec, const std::string& failure) {
    TNewArchive archive(zipFile);
    MhZip.ZipFile = zipFile;
    MhZip.FileSpec = fileSpec;
    MhZip.ExcludeSpec = excludeSpec;
    MhZip.Recurse = false;
    MhZip.StorePaths = 0;
    MhZip.CompMethod = 4;
    MhZip.setAction(kZipActionPack);
    if (MhZip.Status != kZipOk) {
        // The archive control keeps the old archive whole; the user needs to know why it failed.
        if (MhZip.Status == kZipCannotWrite || MhZip.Status == kZipDiskFull) {
            Log("Obvestilo: V mapi za varnostne kopije '" + fPotZaBackup.Text() + "' je prostih " +
                FreeSpaceText(FolderOfFile(zipFile)) + ".");
        }
        throw Exception(std::to_string(MhZip.Status) + failure);
    }
    archive.Keep();
}

void TMain::TestArchive(const std::string& zipFile, const std::string& fileSpec,
                        const std::string& failure) {
    MhZip.ZipFile = zipFile;
    MhZip.FileSpec = fileSpec;
    MhZip.ExcludeSpec.clear();
    MhZip.setAction(kZipActionTest);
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
    MhZip.setAction(kZipActionUnpack);
    if (MhZip.Status != kZipOk) {
        throw Exception(std::to_string(MhZip.Status) + failure);
    }
}

} // namespace obnovnik
