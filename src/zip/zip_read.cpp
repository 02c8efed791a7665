/*
 * Opens archives for testing or unpacking, selects members by pattern, and streams a member's
 * bytes to a sink. SelectMembers scans the archive that OpenForReading returns into Member
 * records, and each record then goes to ReadMember. ReadMember either inflates the member whole
 * when FitsWhole allows or reads it through libzip in kChunk pieces, checking the size and, for
 * untrusted jobs, the expansion as bytes arrive.
 */
#include "zip/zip_read.h"

#include "platform/wildcard.h"
#include "zip/mhzip.h"
#include "zip/zip_error.h"
#include "zip/zip_member_path.h"
#include "zip/zip_patterns.h"
#include "zip/zip_whole_member.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace obnovnik {

namespace {

// Big enough that the per-call costs vanish, small enough to stay in the cache.
constexpr size_t kChunk = 256 * 1024;

// An archive from outside may not expand a member more than this many times: a zip bomb.
constexpr zip_uint64_t kMaxExpansion = 1000;

Member Describe(zip_t* za, zip_uint64_t index, const zip_stat_t& st) {
    Member m;
    m.index = index;
    m.name = st.name;
    m.size = st.size;
    m.compressedSize = st.comp_size;
    m.crc = st.crc;
    m.method = st.comp_method;
    m.hasTime = (st.valid & ZIP_STAT_MTIME) != 0;
    m.mtime = st.mtime;
    m.encrypted =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
    m.folder = IsFolderMember(m.name);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) == 0) {
        // The high 16 bits of the external attributes carry a Unix mode. Only its permission bits
        // are kept, and only when the packer's system is Unix.
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        // Whoever packed it, a link in the high bits is a link when unpacked elsewhere.
        m.symlink = (unixMode & S_IFMT) == S_IFLNK;
        if (system == ZIP_OPSYS_UNIX) {
            m.mode = unixMode & 0777;
        }
    }
    return m;
}

} // namespace

ZipArchivePtr OpenForReading(const std::string& path) {
    if (path.empty()) {
        throw EZip(kZipBadArguments, "no archive named");
    }
    struct stat st;
    // Calling stat first separates a missing path (ENOENT or ENOTDIR, giving kZipNotFound) from
    // one that cannot be read. A folder or device is reported as not an archive.
    if (::stat(path.c_str(), &st) != 0) {
        ThrowSystemError(errno == ENOENT || errno == ENOTDIR ? kZipNotFound : kZipCannotRead, errno,
                         "cannot open " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        throw EZip(kZipDamaged, path + " is not a zip archive");
    }
    ZipErrorRecord error;
    // ZIP_CHECKCONS asks libzip to check the archive's consistency while opening.
    auto archive = OpenArchive(path, ZIP_RDONLY | ZIP_CHECKCONS, error.Get());
    if (!archive) {
        ThrowZipError(*error.Get(), "cannot open " + path);
    }
    return archive;
}

std::vector<Member> SelectMembers(zip_t* za, const ZipJob& job) {
    if (job.fileSpec.empty()) {
        throw EZip(kZipBadArguments, "no members named");
    }
    std::vector<bool> matched(job.fileSpec.size(), false);
    std::vector<Member> selected;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) != 0) {
            ThrowZipError(*zip_get_error(za), "cannot read the archive's directory");
        }
        std::string_view name = st.name;
        // A folder member's trailing separator is dropped first, so "docs/" has the bare name
        // "docs" and can match a pattern.
        if (IsFolderMember(name)) {
            name.remove_suffix(1);
        }
        const std::string_view bare = BareName(name);
        bool wanted = false;
        // Every pattern is tried without stopping at the first hit, so each one gets marked. A
        // member that is excluded later still marks its patterns.
        for (size_t p = 0; p < job.fileSpec.size(); ++p) {
            if (MatchesWildcard(bare, BareName(job.fileSpec[p]))) {
                matched[p] = true;
                wanted = true;
            }
        }
        if (wanted && !MatchesAny(bare, job.excludeSpec)) {
            selected.push_back(Describe(za, index, st));
        }
    }
    for (size_t p = 0; p < job.fileSpec.size(); ++p) {
        // Only a literal pattern that matched nothing throws. A wildcard pattern may match no
        // member, and a literal one whose only matches were excluded passes.
        if (!matched[p] && !HasWildcard(BareName(job.fileSpec[p]))) {
            throw EZip(kZipNoMatch, "the archive holds no " + job.fileSpec[p]);
        }
    }
    return selected;
}

bool WithinExpansionLimit(const Member& member, zip_uint64_t bytes) {
    // When compressedSize * 1000 would overflow, no byte count can exceed the limit. Otherwise
    // 1000 compressed bytes allow up to 1000000 bytes out.
    if (member.compressedSize > std::numeric_limits<zip_uint64_t>::max() / kMaxExpansion) {
        return true;
    }
    return bytes <= member.compressedSize * kMaxExpansion;
}

void ReadMember(zip_t* za, const Member& member, const ZipJob& job,
                const std::function<void(const char* data, size_t size)>& sink) {
    const auto doing = [&] { return "member " + member.name; };
    int lastPercent = -1;
    const auto report = [&](int percent) {
        if (percent != lastPercent && job.progress) {
            lastPercent = percent;
            job.progress(member.name, member.method, percent);
        }
    };
    // This path inflates the member first, then hands the buffer out in kChunk slices, so sink and
    // progress still get chunks and percents. A zero-size member fires only 0.
    if (FitsWhole(member, job)) {
        const auto data = InflateWholeMember(za, member);
        const auto size = static_cast<size_t>(member.size);
        report(0);
        for (size_t done = 0; done < size;) {
            const size_t n = std::min(kChunk, size - done);
            if (sink) {
                sink(data.get() + done, n);
            }
            done += n;
            report(static_cast<int>(done * 100 / size));
        }
        return;
    }
    ZipMemberPtr file(zip_fopen_index(za, member.index, 0));
    if (!file) {
        ThrowZipError(*zip_get_error(za), doing());
    }
    std::vector<char> buffer(kChunk);
    zip_uint64_t done = 0;
    report(0);
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            ThrowZipError(*zip_file_get_error(file.get()), doing());
        }
        if (n == 0) {
            break;
        }
        done += static_cast<zip_uint64_t>(n);
        // Checked as the data comes: a header may lie about the size.
        if (job.untrusted && !WithinExpansionLimit(member, done)) {
            throw EZip(kZipTooLarge, doing() + " expands more than 1000 times");
        }
        // Any byte from a zero-size member throws here, so the percent below never divides by
        // zero.
        if (done > member.size) {
            throw EZip(kZipDamaged, doing() + " is longer than the archive says");
        }
        if (sink) {
            sink(buffer.data(), static_cast<size_t>(n));
        }
        report(static_cast<int>(done * 100 / member.size));
    }
    if (done != member.size) {
        throw EZip(kZipDamaged, doing() + " is shorter than the archive says");
    }
    // The handle is released first so the deleter does not close it again; the close's own error
    // code is then checked.
    if (const int error = zip_fclose(file.release()); error != 0) {
        ThrowZipCode(error, doing());
    }
    // Reported only after a clean close; report drops any percent equal to the last one.
    report(100);
}

} // namespace obnovnik
