#pragma once

#include <string>

namespace obnovnik {

// The download's work folder: updates + "/Download_" + n for the smallest n from 0 that names
// nothing yet (a dangling link counts as taken). The folder is not created.
std::string FreeWorkFolder(const std::string& updates);

} // namespace obnovnik
