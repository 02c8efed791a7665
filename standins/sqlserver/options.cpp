/*
 * Turns the command-line words into Options. Every option takes exactly one following value, and a
 * repeated option overwrites the earlier one, except --share, which accumulates. The server name
 * falls back to the machine's host name when --server-name is absent.
 */
#include "options.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <stdexcept>

namespace obnovnik::standin {

namespace {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back and the buffer starts zeroed, so the name stays NUL-terminated even if
    // gethostname truncates it. On failure the name is localhost.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

} // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    bool named = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A last word without a value is refused before its name is looked at, so a lone unknown
        // word gets this combined message.
        if (i + 1 >= args.size()) {
            throw std::invalid_argument("unknown option or missing value: " + arg);
        }
        const std::string& value = args[++i];
        if (arg == "--port") {
            unsigned port = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // from_chars must consume the whole value, so "80x" and "70000" are refused while "0"
            // is accepted.
            if (ec != std::errc() || end != value.data() + value.size() || port > 65535) {
                throw std::invalid_argument("--port needs a number from 0 to 65535: " + value);
            }
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--data") {
            options.dataDir = value;
        } else if (arg == "--server-name") {
            options.serverName = value;
            // The flag is set even for an empty value, so --server-name "" keeps an empty name
            // instead of the host name.
            named = true;
        } else if (arg == "--sa-password") {
            options.saPassword = value;
        } else if (arg == "--log") {
            options.logFile = value;
        } else if (arg == "--share") {
            options.shares.push_back(ParseShareMapping(value));
        } else {
            throw std::invalid_argument("unknown option: " + arg);
        }
    }
    if (!named) {
        options.serverName = HostName();
    }
    return options;
}

} // namespace obnovnik::standin
