#pragma once

#include "zip/zip_handles.h"
#include "zip/zip_job.h"

#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <zip.h>

namespace obnovnik {

// What the central directory says about a member.
struct Member {
    zip_uint64_t index = 0;
    std::string name;
    zip_uint64_t size = 0;
    zip_uint64_t compressedSize = 0;
    zip_uint32_t crc = 0;
    int method = 0;
    bool hasTime = false;
    time_t mtime = 0;
    bool encrypted = false;
    bool folder = false;
    bool symlink = false;
    mode_t mode = 0; // permission bits stored by a Unix packer, 0 when none
};

// Opens an archive to test or unpack it; throws EZip (kZipNotFound, kZipDamaged, ...).
ZipArchivePtr OpenForReading(const std::string& path);

// The members whose bare names match FileSpec and none of ExcludeSpec. Throws EZip
// (kZipNoMatch) when a pattern without wildcards matches no member.
std::vector<Member> SelectMembers(zip_t* za, const ZipJob& job);

// Whether the untrusted limit allows that many bytes out of the member.
bool WithinExpansionLimit(const Member& member, zip_uint64_t bytes);

// Reads a member through in chunks, handing each to sink (which may be empty), firing
// progress, and checking the CRC, the declared size and, for untrusted archives, the
// expansion. Throws EZip.
void ReadMember(zip_t* za, const Member& member, const ZipJob& job,
                const std::function<void(const char* data, size_t size)>& sink);

} // namespace obnovnik
