#pragma once

#include "result_set.h"
#include "sql_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik::standin {

// DONE status bits.
enum DoneStatus : uint16_t {
    kDoneFinal = 0x0000,
    kDoneMore = 0x0001,
    kDoneError = 0x0002,
    kDoneCount = 0x0010,
    kDoneAttention = 0x0020,
};

enum DoneToken : uint8_t {
    kDone = 0xFD,
    kDoneProc = 0xFE,
    kDoneInProc = 0xFF,
};

// Builds one reply as a run of tokens; Finish() makes the last DONE the final one.
class TokenWriter {
public:
    explicit TokenWriter(std::string serverName) : serverName_(std::move(serverName)) {}

    void Info(const SqlMessage& message) { Message(0xAB, message); }
    void Error(const SqlMessage& message) { Message(0xAA, message); }
    void Done(uint16_t status, uint16_t command, uint64_t rows, DoneToken token = kDone);
    void ReturnStatus(int32_t value);
    void EnvChange(uint8_t type, const std::string& newValue, const std::string& oldValue);
    void CollationChange();
    // LOGINACK for the TDS version the client asked for (7.4 when it asked for another).
    void LoginAck(uint32_t clientVersion);
    // COLMETADATA, the rows, then DONE (or DONEINPROC) with MORE and COUNT.
    void Results(const ResultSet& result, DoneToken token = kDone);

    // The reply: MORE cleared on the last DONE, a final DONE added when there is none.
    std::vector<uint8_t> Finish();
    bool HasError() const { return hasError_; }

private:
    void Message(uint8_t token, const SqlMessage& message);
    void ColumnMetadata(const std::vector<Column>& columns);
    void Row(const std::vector<Column>& columns, const std::vector<Value>& row);
    void Byte(uint8_t value) { out_.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Utf16(const std::string& utf8);
    void BVarChar(const std::string& utf8);
    void UsVarChar(const std::string& utf8);
    void Collation();

    std::string serverName_;
    std::vector<uint8_t> out_;
    size_t lastDone_ = SIZE_MAX;
    bool hasError_ = false;
};

} // namespace obnovnik::standin
