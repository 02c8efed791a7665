/*
 * Extracts or tests the selected members of a zip archive. Unpack first runs Plan over every
 * selected member, refusing unsafe paths, links, encrypted members and, for untrusted archives,
 * excessive expansion, and sums the sizes of the files, all before anything is written. It then
 * makes or checks the destination, compares the total with the free space, and hands each planned
 * member in order to an Unpacker, checking for cancellation between members. The Unpacker keeps a
 * FolderIndex per run, so a later member whose name the index matches reuses the entry it returned
 * instead of making a second one. Test only reads each file member through.
 */
#include "zip/zip_unpack.h"

#include "zip/mhzip.h"
#include "zip/zip_error.h"
#include "zip/zip_folder_index.h"
#include "zip/zip_member_path.h"
#include "zip/zip_read.h"
#include "zip/zip_tempfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace obnovnik {

namespace {

// The cancel callback is optional; when it is unset, the job is never canceled.
void StopWhenCanceled(const ZipJob& job) {
    if (job.canceled && job.canceled()) {
        throw EZip(kZipCanceled, "canceled");
    }
}

std::string Join(const std::string& folder, const std::string& name) {
    // The root gets no doubled slash: Join("/", "a") is "/a", while Join("out", "a") is "out/a".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the destination folder with its parents, as given.
void MakeFolders(const std::string& path) {
    // The search starts at 1, so a leading slash yields no empty prefix. Each pass makes one
    // prefix, and the last pass, with sep at npos, makes the whole path: "/x/y" makes "/x", then
    // "/x/y".
    for (size_t sep = path.find('/', 1);; sep = path.find('/', sep + 1)) {
        const std::string part = path.substr(0, sep);
        // An existing prefix is accepted through EEXIST or, when mkdir fails for another reason,
        // through IsFolder.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST && !IsFolder(part)) {
            ThrowSystemError(kZipCannotWrite, errno, "cannot create folder " + part);
        }
        if (sep == std::string::npos) {
            break;
        }
    }
    // EEXIST is also returned for a plain file, so the full path is checked once more.
    if (!IsFolder(path)) {
        throw EZip(kZipCannotWrite, path + " is not a folder");
    }
}

void CheckFreeSpace(const std::string& folder, zip_uint64_t needed) {
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) {
        ThrowSystemError(kZipCannotWrite, errno, "cannot examine " + folder);
    }
    // f_bavail counts the blocks free to unprivileged users, and f_frsize gives their size: 1000
    // blocks of 4096 bytes are 4,096,000 bytes.
    const auto available = static_cast<zip_uint64_t>(fs.f_bavail) * fs.f_frsize;
    // The check is made once against the sum of the declared sizes. Space freed by files that will
    // be replaced is not counted.
    if (needed > available) {
        throw EZip(kZipDiskFull, "not enough free space in " + folder + ": " +
                                     std::to_string(needed) + " bytes needed, " +
                                     std::to_string(available) + " free");
    }
}

// Programs and scripts stay runnable when the packer stored no mode.
mode_t ModeFor(const Member& member, const std::string& head) {
    // A mode stored in the archive is taken as it stands.
    if (member.mode != 0) {
        return member.mode;
    }
    // head holds at most the first four bytes of the data: an ELF header or a "#!" line marks a
    // program.
    const bool program = head.starts_with("\x7f"
                                          "ELF") ||
                         head.starts_with("#!");
    return program ? 0755 : 0644;
}

// A member ready to be written: checked, with its place below the destination.
struct Planned {
    // parts is the member's name as SafeMemberPath split it, one entry per path level.
    Member member;
    std::vector<std::string> parts;
};

class Unpacker {
public:
    Unpacker(const ZipJob& job, zip_t* za, std::string dest)
        : job_(job), za_(za), dest_(std::move(dest)) {}

    void Write(const Planned& p) {
        std::string folder = dest_;
        if (job_.createDirs) {
            // For a folder member every part is a folder, and for a file the last part is the file
            // name. For parts {"a","b","c.txt"}, a and a/b are made, and c.txt is written into
            // a/b. Without createDirs, a file goes straight into the destination under its last
            // part.
            const size_t folders = p.member.folder ? p.parts.size() : p.parts.size() - 1;
            for (size_t i = 0; i < folders; ++i) {
                folder = Subfolder(folder, p.parts[i]);
            }
        }
        if (!p.member.folder) {
            File(folder, p.parts.back(), p.member);
        }
    }

private:
    std::string Subfolder(const std::string& folder, const std::string& name) {
        // Find gives the spelling already recorded in the folder, or empty when there is none.
        const std::string existing = index_.Find(folder, name);
        const std::string path = Join(folder, existing.empty() ? name : existing);
        if (!existing.empty()) {
            if (!IsFolder(path)) {
                throw EZip(kZipCannotWrite, path + " exists and is not a folder");
            }
            return path;
        }
        // mkdir accepts no existing entry here, so a name already on disk that the index did not
        // return fails the unpack.
        if (::mkdir(path.c_str(), 0777) != 0) {
            ThrowSystemError(kZipCannotWrite, errno, "cannot create folder " + path);
        }
        index_.Add(folder, name);
        return path;
    }

    void File(const std::string& folder, const std::string& name, const Member& member) {
        const std::string existing = index_.Find(folder, name);
        const std::string target = Join(folder, existing.empty() ? name : existing);
        if (!existing.empty()) {
            struct stat st;
            // lstat is used, so a link to a folder is not taken for a folder. A folder is refused
            // whatever the overwrite setting.
            if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                throw EZip(kZipCannotWrite, target + " exists and is a folder");
            }
            // A refused replacement skips this member silently and the unpack goes on.
            if (!MayReplace(target)) {
                return;
            }
        }
        // The file stays at 0600 until its final mode is known after the data is written.
        TempFile file(folder, 0600);
        std::string head;
        // The head is collected across chunks: with chunks of 2 and 5 bytes, it takes 2 bytes and
        // then 2 more.
        ReadMember(za_, member, job_, [&](const char* data, size_t size) {
            if (head.size() < 4) {
                head.append(data, std::min(size, 4 - head.size()));
            }
            file.Write(data, size);
        });
        if (::fchmod(file.Fd(), ModeFor(member, head)) != 0) {
            ThrowSystemError(kZipCannotWrite, errno, "cannot set the mode of " + target);
        }
        if (member.hasTime) {
            // UTIME_OMIT keeps the access time; the modification time is set to whole seconds.
            const timespec times[2] = {{0, UTIME_OMIT}, {member.mtime, 0}};
            ::futimens(file.Fd(), times); // a file system without times is no failure
        }
        // Only a completely written member reaches the target name.
        file.Commit(target);
        // Only a new name is recorded; a replaced one was already in the index.
        if (existing.empty()) {
            index_.Add(folder, name);
        }
    }

    bool MayReplace(const std::string& target) const {
        switch (job_.overwrite) {
        case kZipOverwriteAlways:
            return true;
        case kZipOverwritePrompt:
            // Prompting without a confirm callback refuses, and any other overwrite value refuses
            // as well.
            return job_.confirmOverwrite && job_.confirmOverwrite(target);
        default:
            return false;
        }
    }

    const ZipJob& job_;
    zip_t* za_;
    std::string dest_;
    FolderIndex index_;
};

// Everything that would refuse a member, checked before anything is written.
std::vector<Planned> Plan(const ZipJob& job, std::vector<Member> members, zip_uint64_t& total) {
    std::vector<Planned> plan;
    total = 0;
    for (auto& member : members) {
        // The path check runs before the other checks, and any refusal throws, so one bad member
        // stops the whole unpack before anything is written.
        auto parts = SafeMemberPath(member.name);
        if (member.symlink) {
            throw EZip(kZipUnsafeMember, "member " + member.name + " is a symbolic link");
        }
        if (member.encrypted) {
            throw EZip(kZipUnsupported, "member " + member.name + " is encrypted");
        }
        if (job.untrusted && !WithinExpansionLimit(member, member.size)) {
            throw EZip(kZipTooLarge, "member " + member.name + " expands more than 1000 times");
        }
        // Folder members are dropped when folders are not created, or when their path has no
        // parts.
        if (member.folder && (!job.createDirs || parts.empty())) {
            continue;
        }
        if (!member.folder) {
            // Only files count toward the free-space total.
            total += member.size;
        }
        plan.push_back({std::move(member), std::move(parts)});
    }
    return plan;
}

} // namespace

void Test(const ZipJob& job) {
    const auto archive = OpenForReading(job.zipFile);
    // Folder members carry no data to check.
    for (const auto& member : SelectMembers(archive.get(), job)) {
        if (member.folder) {
            continue;
        }
        StopWhenCanceled(job);
        if (member.encrypted) {
            throw EZip(kZipUnsupported, "member " + member.name + " is encrypted");
        }
        // A null sink reads the data through without keeping it.
        ReadMember(archive.get(), member, job, nullptr);
    }
}

void Unpack(const ZipJob& job) {
    const auto archive = OpenForReading(job.zipFile);
    zip_uint64_t total = 0;
    const auto plan = Plan(job, SelectMembers(archive.get(), job), total);

    std::string dest = job.destPath.empty() ? "." : job.destPath;
    // Trailing slashes are stripped but a lone "/" is kept: "out//" becomes "out".
    while (dest.size() > 1 && dest.back() == '/') {
        dest.pop_back();
    }
    if (job.createDirs) {
        MakeFolders(dest);
    } else if (!IsFolder(dest)) {
        throw EZip(kZipCannotWrite, "folder " + dest + " does not exist");
    }
    // This runs after the destination exists, because statvfs needs an existing path.
    CheckFreeSpace(dest, total);

    Unpacker unpacker(job, archive.get(), dest);
    for (const auto& p : plan) {
        StopWhenCanceled(job);
        unpacker.Write(p);
    }
}

} // namespace obnovnik
