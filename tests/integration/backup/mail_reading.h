/*
 * Turns a stored mail message and its envelope file into lists of lines, for exact comparison in
 * tests. ParsedMessage hands the message to a Python script in the source tree and collects
 * everything the script prints, standard error included.
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace obnovnik::testing {

// What Python's own mail parser sees in a stored message, a line an item.
inline std::vector<std::string> ParsedMessage(const std::filesystem::path& path) {
    const std::string command = "/usr/bin/python3 " OBNOVNIK_SOURCE_DIR
                                "/tests/unit/mail/read_message.py '" +
                                path.string() + "' 2>&1";
    // pclose as the deleter closes the pipe and waits for the script; if popen fails, the caller
    // gets an empty list.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    if (!pipe) {
        return lines;
    }
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        text.append(buffer, n);
    }
    std::istringstream in(text);
    // getline drops each newline.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> FileLines(const std::filesystem::path& path) {
    // A missing file gives an empty list.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace obnovnik::testing
