#pragma once

#include <fstream>
#include <mutex>
#include <string>

namespace obnovnik::standin {

// --log: every statement received, one line each, in the order they arrived.
class StatementLog {
public:
    // An empty path logs nothing.
    explicit StatementLog(const std::string& path);
    void Write(const std::string& statement);

private:
    std::mutex mutex_;
    std::ofstream out_;
};

} // namespace obnovnik::standin
