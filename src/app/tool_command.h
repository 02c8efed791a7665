#pragma once

#include "app/paths.h"

#include <string>

namespace obnovnik {

// A tool in the update folder as the start of a command line. Windows finds a program whose
// unquoted path holds blanks by trying the longer pieces; a split command line cannot, so such
// a path is quoted.
inline std::string ToolProgram(const std::string& updateFolder, const std::string& tool) {
    const std::string path = JoinPath(updateFolder, tool);
    return path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"";
}

} // namespace obnovnik
