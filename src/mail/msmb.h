#pragma once

#include "net/agsocket.h"

namespace obnovnik {

// The connection cycle that the mail protocols share: open the socket, then the protocol's
// session; close the session, then the socket.
class TmsMailBase : public TagSocket {
public:
    // Open and OpenSession; nothing when already connected.
    void Connect();
    // CloseSession and Close; when CloseSession raises, the socket stays open.
    void Disconnect();

    virtual void OpenSession() = 0;
    virtual void CloseSession() = 0;
};

} // namespace obnovnik
