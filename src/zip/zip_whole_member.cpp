/*
 * Inflates a deflated member in a single libdeflate call from its raw compressed bytes, then
 * verifies the declared size and the zlib CRC-32. FitsWhole decides whether a member may take this
 * path, and InflateWholeMember does the work.
 */
#include "zip/zip_whole_member.h"

#include "zip/mhzip.h"
#include "zip/zip_error.h"
#include "zip/zip_handles.h"

#include <libdeflate.h>
#include <zlib.h>

namespace obnovnik {

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

bool FitsWhole(const Member& member, const ZipJob& job) {
    // A zero size is excluded, and both sizes are capped, so both buffers stay within
    // kWholeMemberLimit.
    return member.method == ZIP_CM_DEFLATE && !member.encrypted && member.size > 0 &&
           member.size <= kWholeMemberLimit && member.compressedSize <= kWholeMemberLimit &&
           (!job.untrusted || WithinExpansionLimit(member, member.size));
}

std::unique_ptr<char[]> InflateWholeMember(zip_t* za, const Member& member) {
    const std::string doing = "member " + member.name;
    // ZIP_FL_COMPRESSED yields the raw deflate stream, which is passed to libdeflate.
    ZipMemberPtr file(zip_fopen_index(za, member.index, ZIP_FL_COMPRESSED));
    if (!file) {
        ThrowZipError(*zip_get_error(za), doing);
    }
    const auto packedSize = static_cast<size_t>(member.compressedSize);
    const auto packed = std::make_unique_for_overwrite<char[]>(packedSize);
    // zip_fread may return fewer bytes than asked for, so it loops. A zero before the buffer is
    // full means the data ended early.
    for (size_t done = 0; done < packedSize;) {
        const zip_int64_t n = zip_fread(file.get(), packed.get() + done, packedSize - done);
        if (n < 0) {
            ThrowZipError(*zip_file_get_error(file.get()), doing);
        }
        if (n == 0) {
            ThrowZipCode(ZIP_ER_EOF, doing);
        }
        done += static_cast<size_t>(n);
    }

    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) {
        throw EZip(kZipSevere, "out of memory");
    }
    const auto size = static_cast<size_t>(member.size);
    auto data = std::make_unique_for_overwrite<char[]>(size);
    size_t produced = 0;
    // The output buffer is exactly the declared size, so LIBDEFLATE_INSUFFICIENT_SPACE means the
    // stream holds more than was declared.
    switch (libdeflate_deflate_decompress(inflater.get(), packed.get(), packedSize, data.get(),
                                          size, &produced)) {
    case LIBDEFLATE_SUCCESS:
        break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        throw EZip(kZipDamaged, doing + " is longer than the archive says");
    default:
        ThrowZipCode(ZIP_ER_COMPRESSED_DATA, doing);
    }
    if (produced != size) {
        throw EZip(kZipDamaged, doing + " is shorter than the archive says");
    }
    const uLong crc =
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const unsigned char*>(data.get()), size);
    if (crc != member.crc) {
        ThrowZipCode(ZIP_ER_CRC, doing);
    }
    return data;
}

} // namespace obnovnik
