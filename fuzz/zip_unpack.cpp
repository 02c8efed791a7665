// An update archive from outside unpacked as the download step unpacks it (untrusted: no
// member outside the folder, no unbounded expansion), and once more with its folders created.
// Nothing may be written outside the destination folder.
#include "memory_file.h"
#include "platform/tempfolder.h"
#include "zip/mhzip.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

using namespace obnovnik;
namespace fs = std::filesystem;

namespace {

// The destination lies this deep below a folder of its own, so that a member that climbs out
// of it still lands where the check below sees it.
constexpr int kDepth = 8;

struct Folders {
    fs::path base;
    fs::path dest;

    Folders() {
        std::string name = TempFolder() + "obnovnik-fuzz-zip-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        base = name;
        dest = base;
        for (int i = 0; i < kDepth; ++i) {
            dest /= "d" + std::to_string(i);
        }
        fs::create_directories(dest);
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
};

bool Inside(const fs::path& path, const fs::path& folder) {
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Every entry below base must be on the way to dest or inside it, and no link may lead out.
void CheckNothingOutside(const Folders& folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folders.base)) {
        const fs::path& path = entry.path();
        const bool onTheWay = Inside(folders.dest, path);
        if (!onTheWay && !Inside(path, folders.dest)) {
            std::fprintf(stderr, "written outside the destination: %s\n", path.c_str());
            std::abort();
        }
        if (entry.is_symlink()) {
            std::fprintf(stderr, "a link unpacked: %s\n", path.c_str());
            std::abort();
        }
    }
}

void Unpack(const std::string& archive, const Folders& folders, bool createDirs) {
    TMhZip zip;
    zip.ZipFile = archive;
    zip.FileSpec = "*.*";
    zip.DestPath = folders.dest.string();
    zip.Overwrite = kZipOverwriteAlways;
    zip.CreateDirs = createDirs;
    zip.Recurse = false;
    zip.Untrusted = true;
    zip.setAction(kZipActionUnpack);
    CheckNothingOutside(folders);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders.dest)) {
        fs::remove_all(entry.path(), ec);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folders folders;
    const fuzz::MemoryFile archive(data, size);
    Unpack(archive.Path(), folders, false);
    Unpack(archive.Path(), folders, true);
    return 0;
}
