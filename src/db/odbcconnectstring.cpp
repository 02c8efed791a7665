/*
 * Builds connection strings from connection properties and finds one entry's value in such a
 * string. FindConnectionEntry scans the entries from left to right, honours braced values, and
 * reports where the value lies rather than copying it.
 */
#include "db/odbcconnectstring.h"

#include "db/odbctext.h"

#include <algorithm>

namespace obnovnik {

namespace {

// Only spaces are trimmed, so " dsn =x" matches key "DSN" but a key with a tab around it does not.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

std::string BuildConnectionString(const std::string& dataSource, const std::string& userName,
                                  const std::string& password, const std::string& driver,
                                  const std::vector<std::string>& attributes) {
    std::string out;
    const auto add = [&out](const char* key, const std::string& value) {
        if (!value.empty()) {
            out += key + value + ";";
        }
    };
    add("DSN=", dataSource);
    add("UID=", userName);
    add("PWD=", password);
    add("DRIVER=", driver);
    for (const auto& line : attributes) {
        out += line + ";";
    }
    return out;
}

bool FindConnectionEntry(std::string_view connection, std::string_view key, ConnectionEntry& out) {
    bool found = false;
    size_t pos = 0;
    while (pos < connection.size()) {
        const size_t equals = connection.find('=', pos);
        const size_t semicolon = connection.find(';', pos);
        if (equals == std::string_view::npos ||
            (semicolon != std::string_view::npos && semicolon < equals)) {
            // An entry without a value.
            if (semicolon == std::string_view::npos) {
                break;
            }
            pos = semicolon + 1;
            continue;
        }
        size_t end = equals + 1;
        // A braced value may hold ';' ("}}" stands for one '}').
        if (end < connection.size() && connection[end] == '{') {
            ++end;
            while (end < connection.size()) {
                if (connection[end] == '}') {
                    if (end + 1 < connection.size() && connection[end + 1] == '}') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        }
        // The value ends at the first ';' after any closing brace, or at the end of the string; an
        // unclosed brace runs to the end. In "PWD={a;b}}c};UID=u" the value of PWD is "{a;b}}c}",
        // braces included.
        end = std::min(connection.find(';', end), connection.size());
        if (SameAsciiText(Trimmed(connection.substr(pos, equals - pos)), key)) {
            // Later matches overwrite earlier ones, so in "UID=a;uid=b" the span found is that of
            // "b".
            out = ConnectionEntry{equals + 1, end};
            found = true;
        }
        pos = end + 1;
    }
    return found;
}

} // namespace obnovnik
