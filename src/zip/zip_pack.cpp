/*
 * Adds files to a zip archive through libzip, creating the archive when it is absent. Pack checks
 * the arguments and the archive path, gathers the files with CollectFiles, and hands them to a
 * Packer. The Packer opens the archive, indexes existing members by NameKey, and replaces or adds
 * one member per file, each with a FileSource that deflates on a shared DeflatePool. libzip writes
 * the archive only in zip_close; on any throw before that, the open archive is discarded.
 */
#include "zip/zip_pack.h"

#include "zip/mhzip.h"
#include "zip/zip_error.h"
#include "zip/zip_file_source.h"
#include "zip/zip_handles.h"
#include "zip/zip_patterns.h"
#include "zip/zip_tempfile.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sched.h>
#include <unordered_map>

namespace obnovnik {

namespace {

// Info-ZIP's default: the usual balance of size and time.
constexpr int kDeflateLevel = 6;

// The processors this process may run on (a cpuset or taskset counts), at most eight.
unsigned Threads() {
    cpu_set_t set;
    // CPU_COUNT of the affinity mask counts the processors allowed; if the call fails, one thread
    // is used.
    const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(count, 1, 8));
}

std::string FolderOf(const std::string& path) {
    const auto sep = path.find_last_of('/');
    // For example, "a/b.zip" gives "a", "/b.zip" gives "/" and "b.zip" gives ".".
    return sep == std::string::npos ? "." : sep == 0 ? "/" : path.substr(0, sep);
}

// libzip writes no file for an archive without members; an empty archive is still an
// archive, so write its end record alone.
void WriteEmptyArchive(const std::string& path) {
    // The bytes after the signature stay zero. Writing through TempFile means the path is replaced
    // by a single rename.
    static const char kEndRecord[22] = {'P', 'K', 5, 6};
    TempFile file(FolderOf(path), 0666);
    file.Write(kEndRecord, sizeof kEndRecord);
    file.Commit(path);
}

// Members by name key, to find the one a new file replaces.
std::unordered_map<std::string, std::vector<zip_uint64_t>> IndexMembers(zip_t* za) {
    std::unordered_map<std::string, std::vector<zip_uint64_t>> index;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0)) {
            index[NameKey(name)].push_back(static_cast<zip_uint64_t>(i));
        }
    }
    return index;
}

class Packer {
public:
    Packer(const ZipJob& job, std::vector<PackFile> files) : job_(job), files_(std::move(files)) {}

    void Run() {
        ZipErrorRecord error;
        archive_ = OpenArchive(job_.zipFile, ZIP_CREATE, error.Get());
        if (!archive_) {
            // An archive that cannot be opened to add to is one that cannot be written.
            const int status = StatusFromZipError(zip_error_code_zip(error.Get()),
                                                  zip_error_code_system(error.Get()));
            // Only damaged, disk-full and severe statuses pass through unchanged.
            const bool keep =
                status == kZipDamaged || status == kZipDiskFull || status == kZipSevere;
            throw EZip(keep ? status : kZipCannotWrite,
                       "cannot open " + job_.zipFile + ": " + ZipErrorText(*error.Get()));
        }
        // Add updates this index as it deletes and adds members, so a later file with the same
        // name finds the member just added and replaces it.
        auto members = IndexMembers(archive_.get());
        for (const auto& file : files_) {
            Add(file, members);
        }
        // zip_close runs every FileSource and writes the archive. On failure archive_ still owns
        // the archive, and it is discarded when the Packer is destroyed.
        if (zip_close(archive_.get()) != 0) {
            Failed();
        }
        archive_.release(); // zip_close freed it
    }

private:
    void Add(const PackFile& file,
             std::unordered_map<std::string, std::vector<zip_uint64_t>>& members) {
        zip_t* za = archive_.get();
        const std::string name = file.memberName;
        auto source = std::make_unique<FileSource>(file, pool_, [this, name](int percent) {
            if (job_.progress) {
                job_.progress(name, ZIP_CM_DEFLATE, percent);
            }
        });
        zip_source_t* zs = source->Create(za);
        if (zs == nullptr) {
            ThrowZipError(*zip_get_error(za), "cannot pack " + file.path);
        }
        // The FileSource is kept for the Packer's lifetime because libzip calls its source during
        // zip_close.
        sources_.push_back(std::move(source));

        zip_int64_t index = -1;
        auto& sameKey = members[NameKey(name)];
        // The first member whose name matches under SameName is replaced in place. Any further
        // match is deleted and dropped from the index, so only one entry of the name remains.
        for (auto it = sameKey.begin(); it != sameKey.end();) {
            const char* old = zip_get_name(za, *it, 0);
            if (old == nullptr || !SameName(old, name)) {
                ++it;
            } else if (index < 0) {
                index = static_cast<zip_int64_t>(*it);
                ++it;
            } else {
                zip_delete(za, *it); // a second spelling of the same name would shadow it
                it = sameKey.erase(it);
            }
        }
        if (index >= 0) {
            const auto i = static_cast<zip_uint64_t>(index);
            // On failure libzip has not taken zs, so it is freed here; after success the archive
            // owns it.
            if (zip_file_replace(za, i, zs, 0) != 0) {
                zip_source_free(zs);
                ThrowZipError(*zip_get_error(za), "cannot pack " + file.path);
            }
            // Replacing keeps the stored spelling, so the member is renamed when that spelling
            // differs, for example README.TXT becoming readme.txt.
            const char* old = zip_get_name(za, i, 0);
            if (old != nullptr && name != old &&
                zip_file_rename(za, i, name.c_str(), ZIP_FL_ENC_GUESS) != 0) {
                ThrowZipError(*zip_get_error(za), "cannot pack " + file.path);
            }
        } else {
            index = zip_file_add(za, name.c_str(), zs, ZIP_FL_ENC_GUESS);
            if (index < 0) {
                zip_source_free(zs);
                ThrowZipError(*zip_get_error(za), "cannot pack " + file.path);
            }
            sameKey.push_back(static_cast<zip_uint64_t>(index));
        }
    }

    [[noreturn]] void Failed() {
        // Errors are chosen in this order: a progress handler's exception, rethrown as it was;
        // then the first source's own read failure with its status; then libzip's archive error.
        for (const auto& source : sources_) {
            if (source->HandlerException()) {
                std::rethrow_exception(source->HandlerException());
            }
        }
        for (const auto& source : sources_) {
            if (!source->Failure().empty()) {
                throw EZip(source->FailureStatus(), source->Failure());
            }
        }
        ThrowZipError(*zip_get_error(archive_.get()), "cannot write " + job_.zipFile);
    }

    const ZipJob& job_;
    std::vector<PackFile> files_;
    // Declared before the sources, which wait for it, and they before the archive: libzip
    // still calls the sources while it is discarded.
    DeflatePool pool_{kDeflateLevel, Threads()};
    std::vector<std::unique_ptr<FileSource>> sources_;
    ZipArchivePtr archive_;
};

} // namespace

void Pack(const ZipJob& job) {
    if (job.zipFile.empty() || job.fileSpec.empty()) {
        throw EZip(kZipBadArguments, "no archive or no files named");
    }
    // A path that exists but is not a regular file, such as a folder, cannot become the archive.
    struct stat archive;
    const bool exists = ::stat(job.zipFile.c_str(), &archive) == 0;
    if (exists && !S_ISREG(archive.st_mode)) {
        throw EZip(kZipCannotWrite, job.zipFile + " is not a file");
    }
    auto files = CollectFiles(job, exists ? &archive : nullptr);
    if (files.empty()) {
        // With nothing to add, a missing or zero-byte archive becomes an empty archive, while an
        // existing nonempty one is left as it was.
        if (!exists || archive.st_size == 0) {
            WriteEmptyArchive(job.zipFile);
        }
        return;
    }
    Packer(job, std::move(files)).Run();
}

} // namespace obnovnik
