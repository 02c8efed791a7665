#pragma once

#include <stdexcept>
#include <string>

namespace obnovnik {

// The one base of every failure the program raises; what() is the message the user sees.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A cancelled operation: error records and error messages pass it over.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

} // namespace obnovnik
