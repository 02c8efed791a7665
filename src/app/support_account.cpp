#include "app/support_account.h"

#include "app/stdproc.h"
#include "app/tmain.h"

namespace obnovnik {

// Under the stored SQL password's key, as the maker's other programs keep it.
std::string SupportUserName() {
    return DecryptHex(kSupportUserHex, TMain::kPasswordKey);
}

std::string SupportPassword() {
    return DecryptHex(kSupportPasswordHex, TMain::kPasswordKey);
}

} // namespace obnovnik
