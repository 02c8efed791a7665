#pragma once

#include "platform/bounded_reader.h"
#include "platform/fileversion.h"

#include <optional>

namespace obnovnik {

// The file version from the fixed file information of a PE file's version resource.
std::optional<FileVersionNumbers> ReadPeFileVersion(const BoundedReader& file);

} // namespace obnovnik
