/*
 * Turns --share text into ShareMapping values and resolves a UNC device path against them. The
 * result is either a path inside the mapped folder or the Windows error text a server would report
 * for that path. ReachShare searches the mappings from the end, so a later mapping of the same
 * share wins.
 */
#include "share_map.h"

#include "platform/unc_name.h"
#include "platform/unc_path.h"

#include <algorithm>
#include <stdexcept>

namespace obnovnik::standin {

ShareMapping ParseShareMapping(const std::string& text) {
    const auto equals = text.find('=');
    const auto name = SplitUncName(text.substr(0, equals));
    // Rejects text with no '=', a name SplitUncName cannot split, a name that goes past the share,
    // or an empty folder. For example \\h\s= fails because '=' is the last character. With no '='
    // the substr above takes the whole text, so the split runs before this check.
    if (equals == std::string::npos || !name || !name->rest.empty() || equals + 1 == text.size()) {
        throw std::invalid_argument("--share needs \\\\host\\share=folder: " + text);
    }
    return {name->host, name->share, text.substr(equals + 1)};
}

std::optional<ShareTarget> ReachShare(const std::vector<ShareMapping>& shares,
                                      const std::string& device) {
    if (!IsUncPath(device)) {
        return std::nullopt;
    }
    const auto name = SplitUncName(device);
    if (!name) {
        return ShareTarget{{}, "53(The network path was not found.)"};
    }
    if (name->LeavesShare()) {
        return ShareTarget{{},
                           "123(The filename, directory name, or volume label syntax is "
                           "incorrect.)"};
    }
    const auto mapping = std::find_if(shares.rbegin(), shares.rend(), [&](const ShareMapping& m) {
        return name->IsShare(m.host, m.share);
    });
    if (mapping != shares.rend()) {
        // Joined as text: a rest that begins with a separator must not replace the folder.
        return ShareTarget{mapping->folder.string() + "/" + name->rest, ""};
    }
    // No mapping matched: 67 when some mapping names this host, so only the share is unknown,
    // otherwise 53.
    const bool hostKnown = std::any_of(shares.begin(), shares.end(),
                                       [&](const ShareMapping& m) { return name->OnHost(m.host); });
    return ShareTarget{{},
                       hostKnown ? "67(The network name cannot be found.)"
                                 : "53(The network path was not found.)"};
}

} // namespace obnovnik::standin
