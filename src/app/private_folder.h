#pragma once

#include <string>

namespace obnovnik {

// A folder of this process's own (mkdtemp: a fresh name, mode 0700), removed with whatever is
// left in it. Nobody else can have planted a file or a link in it.
class TPrivateFolder {
public:
    // `parent` + "/" + `prefix` + a unique suffix. Throws Exception when it cannot be made.
    TPrivateFolder(const std::string& parent, const std::string& prefix);
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace obnovnik
