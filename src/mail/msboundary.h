#pragma once

#include <string>

namespace obnovnik {

// A fresh multipart boundary: 8 digits, each from 0 to 8.
std::string NewBoundary();

} // namespace obnovnik
