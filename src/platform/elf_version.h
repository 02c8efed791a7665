#pragma once

#include "platform/bounded_reader.h"
#include "platform/fileversion.h"

#include <optional>

namespace obnovnik {

// The file version from an ELF file's "FileVersion" note (four 16-bit little-endian numbers).
std::optional<FileVersionNumbers> ReadElfFileVersion(const BoundedReader& file);

} // namespace obnovnik
