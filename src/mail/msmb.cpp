/*
 * Connect opens the socket and then the protocol session; Disconnect closes them in the reverse
 * order.
 */
#include "mail/msmb.h"

namespace obnovnik {

void TmsMailBase::Connect() {
    if (Connected()) {
        return;
    }
    Open();
    OpenSession();
}

void TmsMailBase::Disconnect() {
    if (!Connected()) {
        return;
    }
    CloseSession();
    Close();
}

} // namespace obnovnik
