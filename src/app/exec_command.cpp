#include "app/exec_command.h"

#include "app/detached_start.h"
#include "app/paths.h"
#include "platform/bounded_reader.h"
#include "platform/filenames.h"
#include "zip/zip_folder_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace obnovnik {

namespace {

// The existing file that the program word names, its name compared regardless of letter case.
std::optional<std::string> FindProgram(const std::string& word) {
    const NamePattern parts = SplitPattern(word);
    const std::string folder = parts.folder.empty() ? "." : parts.folder;
    const std::string name = FolderIndex().Find(folder, parts.name);
    if (name.empty()) {
        return std::nullopt;
    }
    return JoinPath(folder, name);
}

bool IsWindowsProgram(const std::string& path) {
    const auto file = BoundedReader::Open(path);
    if (!file) {
        return false;
    }
    const auto magic = file->Read(0, 2);
    return magic && (*magic)[0] == 'M' && (*magic)[1] == 'Z';
}

// The first executable file of that name in the folders of PATH. Empty entries (the current
// folder) are skipped: a "wine" lying in whatever folder the program was started from is not
// what should run the suite's tools.
std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = JoinPath(folder, name);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A path has a folder and a name ("/x/y"); "/A" and "/P:/L" carry switches.
bool IsAbsolutePath(std::string_view text) {
    return text.size() > 1 && text[0] == '/' && text.find('/', 1) != std::string_view::npos;
}

std::string WindowsPath(std::string_view path) {
    std::string result = "Z:";
    for (const char c : path) {
        result += c == '/' ? '\\' : c;
    }
    return result;
}

// The length of "/NAME=" or "/NAME:" at the start of the argument, or 0.
size_t SwitchPrefix(std::string_view argument) {
    if (argument.empty() || argument[0] != '/') {
        return 0;
    }
    size_t i = 1;
    while (i < argument.size() &&
           (std::isalnum(static_cast<unsigned char>(argument[i])) != 0 || argument[i] == '_')) {
        ++i;
    }
    if (i == 1 || i >= argument.size() || (argument[i] != '=' && argument[i] != ':')) {
        return 0;
    }
    return i + 1;
}

} // namespace

std::string WineArgument(const std::string& argument) {
    const std::string_view text = argument;
    if (const size_t prefix = SwitchPrefix(text); prefix > 0) {
        const std::string_view value = text.substr(prefix);
        return IsAbsolutePath(value) ? std::string(text.substr(0, prefix)) + WindowsPath(value)
                                     : argument;
    }
    if (IsAbsolutePath(text)) {
        return WindowsPath(text);
    }
    return argument;
}

std::optional<std::vector<std::string>> ExecArguments(const std::string& commandLine) {
    std::vector<std::string> words = SplitWindowsCommandLine(commandLine);
    if (words.empty()) {
        return std::nullopt;
    }
    const auto program = FindProgram(words[0]);
    if (!program) {
        return std::nullopt;
    }
    words[0] = *program;
    if (!IsWindowsProgram(*program)) {
        return words;
    }
    const auto wine = FindOnPath("wine");
    if (!wine) {
        return std::nullopt;
    }
    std::vector<std::string> arguments{*wine, *program};
    for (size_t i = 1; i < words.size(); ++i) {
        arguments.push_back(WineArgument(words[i]));
    }
    return arguments;
}

} // namespace obnovnik
