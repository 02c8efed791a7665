#pragma once

#include <string>

namespace obnovnik {

// The system's temporary folder: $TMPDIR, else "/tmp/", always with the trailing '/'.
std::string TempFolder();

} // namespace obnovnik
