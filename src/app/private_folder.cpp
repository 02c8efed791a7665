/*
 * Creates a uniquely named folder under the given parent with mkdtemp and removes it recursively
 * when the object is destroyed.
 */
#include "app/private_folder.h"

#include "app/paths.h"
#include "platform/exception.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace obnovnik {

TPrivateFolder::TPrivateFolder(const std::string& parent, const std::string& prefix) {
    std::string pattern = JoinPath(parent, prefix + "XXXXXX");
    // mkdtemp replaces the six X's in place, so `pattern` becomes the created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw Exception("Ne morem ustvariti začasne mape v '" + parent + "'!");
    }
    path_ = pattern;
}

TPrivateFolder::~TPrivateFolder() {
    // Removal errors are ignored, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace obnovnik
