#pragma once

#include <functional>
#include <string>

namespace obnovnik {

class TagSocket;

// Perc is -1 while the total is unknown; Transferred counts bytes so far.
using TmsProgressEvent = std::function<void(TagSocket& Sender, int Perc, int Transferred)>;
// The handler may rewrite Msg before a socket error is raised with it.
using TmsErrorEvent = std::function<void(TagSocket& Sender, std::string& Msg)>;
using TmsLineTransmitEvent = std::function<void(TagSocket& Sender, const std::string& TheLine)>;

} // namespace obnovnik
