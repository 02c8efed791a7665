#pragma once

#include "zip/zip_job.h"
#include "zip/zip_read.h"

#include <memory>
#include <zip.h>

namespace obnovnik {

// Members up to this size, both ways, are inflated in one call, several times faster than
// through a stream; larger ones stream, so memory stays flat whatever the archive holds.
inline constexpr zip_uint64_t kWholeMemberLimit = 8 << 20;

// Whether InflateWholeMember() may take the member: deflated, within the limit, and, from
// outside, within the expansion limit (a bomb is stopped by the stream as it comes).
bool FitsWhole(const Member& member, const ZipJob& job);

// The member's data, inflated at once from its deflated bytes; checks the declared size and
// the CRC and throws EZip as the stream would.
std::unique_ptr<char[]> InflateWholeMember(zip_t* za, const Member& member);

} // namespace obnovnik
