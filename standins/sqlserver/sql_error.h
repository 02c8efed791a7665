#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace obnovnik::standin {

// One INFO or ERROR token: SQL Server's number, state, class and text.
struct SqlMessage {
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 16;
    std::string text;
};

// A statement failed with one or more error messages, sent in this order.
class SqlFailure : public std::runtime_error {
public:
    explicit SqlFailure(std::vector<SqlMessage> messages)
        : std::runtime_error(messages.empty() ? std::string() : messages.front().text),
          messages_(std::move(messages)) {}
    explicit SqlFailure(SqlMessage message) : SqlFailure(std::vector<SqlMessage>{message}) {}
    const std::vector<SqlMessage>& Messages() const { return messages_; }

private:
    std::vector<SqlMessage> messages_;
};

SqlMessage SyntaxError(const std::string& near);
SqlMessage UnclosedQuote(const std::string& rest);
SqlMessage DatabaseDoesNotExist(const std::string& name);
SqlMessage UnknownProcedure(const std::string& name);
SqlMessage InformationMessage(int32_t number, uint8_t state, const std::string& text);

} // namespace obnovnik::standin
