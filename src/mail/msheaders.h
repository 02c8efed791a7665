#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// Raw header lines, one per entry; a folded line's continuations are entries of their own that
// begin with a blank or a TAB.
class TmsHeaders : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
};

// The value of the first header called `name` (a ":" is added unless present), letter case
// ignored, with its continuation lines joined by one blank, and its encoded words decoded
// (except for Content-Type and X-UIDL). Empty when there is no such header.
std::string GetHeaderValue(const TmsHeaders& headers, std::string_view name);

// Clears `list`, then adds the address texts of every header called `name`, split at the
// commas outside double quotes, each trimmed and decoded.
void GetHeaderAddresses(const TmsHeaders& headers, std::string_view name,
                        std::vector<std::string>& list);

// Removes the first header called `name` with its continuation lines, if there is one.
void DeleteHeader(TmsHeaders& headers, std::string_view name);

} // namespace obnovnik
