#pragma once

#include <cstdint>
#include <string_view>

namespace obnovnik {

// Numbers in an HTTP response. Each gives -1 for a text that is not such a number, and a
// number too large for 32 bits is not one: the server's word never sizes an allocation.

// The second blank-separated word of a status line as a decimal number.
int ParseStatusCode(std::string_view statusLine);
// A Content-Length value; -1 means "read until the server closes".
int32_t ParseContentLength(std::string_view value);
// A chunk-size line: hexadecimal digits, trailing blanks allowed, nothing else (a chunk
// extension makes the line not a number).
int32_t ParseChunkSize(std::string_view line);

} // namespace obnovnik
