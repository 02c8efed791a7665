/*
 * Serializes one TDS reply into a byte buffer as a run of tokens: messages, environment changes,
 * login acknowledgement, column metadata, rows, return status and DONE. Integers are written
 * little-endian through Byte, U16, U32 and U64. Text goes out as UTF-16LE, with a one- or two-byte
 * length prefix counted in characters. Tokens whose length is not known in advance reserve a
 * two-byte length and patch it once the body is written. Done records where the latest DONE starts
 * and Message records whether an error was written, so Finish can end the reply correctly.
 */
#include "token_writer.h"

#include "platform/utf16.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace obnovnik::standin {

namespace {

constexpr uint8_t kColMetadata = 0x81;
constexpr uint8_t kRow = 0xD1;
constexpr uint8_t kReturnStatus = 0x79;
constexpr uint8_t kEnvChange = 0xE3;
constexpr uint8_t kLoginAck = 0xAD;
constexpr uint16_t kNullable = 0x0001;
constexpr uint16_t kCommandSelect = 0xC1;
// LCID 0x0409, case-insensitive, sort order 52: SQL_Latin1_General_CP1_CI_AS.
constexpr uint8_t kCollation[] = {0x09, 0x04, 0xD0, 0x00, 0x34};

// Every piece of text the writer sends goes through this one conversion.
std::string EncodeUtf16(const std::string& utf8) {
    return Utf8ToUtf16Le(ValidUtf8(utf8));
}

// Gives the text of a value for character and binary columns. Integers become decimal, doubles
// take the shortest form to_chars gives, and blobs give their raw bytes. Null gives an empty
// string.
std::string ValueText(const Value& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, *d).ptr;
        return std::string(buffer, end);
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* b = std::get_if<Blob>(&value)) {
        return b->bytes;
    }
    return {};
}

// Gives the integer of a value for integer columns. Doubles are truncated toward zero, while text,
// blobs and null give 0.
int64_t ValueInteger(const Value& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return static_cast<int64_t>(*d);
    }
    return 0;
}

// Only these three types have fixed lengths. ColumnMetadata marks every other type nullable, and
// Row writes null markers and length prefixes only for the others.
bool IsFixed(ColumnType type) {
    return type == ColumnType::TinyInt || type == ColumnType::SmallInt || type == ColumnType::Int;
}

} // namespace

void TokenWriter::U16(uint16_t value) {
    Byte(static_cast<uint8_t>(value));
    Byte(static_cast<uint8_t>(value >> 8));
}

void TokenWriter::U32(uint32_t value) {
    U16(static_cast<uint16_t>(value));
    U16(static_cast<uint16_t>(value >> 16));
}

void TokenWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
}

void TokenWriter::Utf16(const std::string& utf8) {
    const std::string units = EncodeUtf16(utf8);
    out_.insert(out_.end(), units.begin(), units.end());
}

// The length is one byte counting UTF-16 units, so text is cut to 255 characters, which is 510
// bytes.
void TokenWriter::BVarChar(const std::string& utf8) {
    std::string units = EncodeUtf16(utf8);
    units.resize(std::min<size_t>(units.size(), 255 * 2));
    Byte(static_cast<uint8_t>(units.size() / 2));
    out_.insert(out_.end(), units.begin(), units.end());
}

// As BVarChar, but with a two-byte length, so the limit is 65535 units.
void TokenWriter::UsVarChar(const std::string& utf8) {
    std::string units = EncodeUtf16(utf8);
    units.resize(std::min<size_t>(units.size(), 0xFFFF * 2));
    U16(static_cast<uint16_t>(units.size() / 2));
    out_.insert(out_.end(), units.begin(), units.end());
}

void TokenWriter::Collation() {
    out_.insert(out_.end(), std::begin(kCollation), std::end(kCollation));
}

// The length field is written as 0, then patched after the body; it counts the bytes after the
// two-byte field itself. The body is the message number, state, severity, message text, server
// name, an empty procedure name and line number 1. Token 0xAA is the one Error passes, and it
// makes Finish's final DONE carry the error bit.
void TokenWriter::Message(uint8_t token, const SqlMessage& message) {
    if (token == 0xAA) {
        hasError_ = true;
    }
    Byte(token);
    const size_t lengthAt = out_.size();
    U16(0);
    U32(static_cast<uint32_t>(message.number));
    Byte(message.state);
    Byte(message.severity);
    UsVarChar(message.text);
    BVarChar(serverName_);
    BVarChar("");
    U32(1);
    const size_t length = out_.size() - lengthAt - 2;
    out_[lengthAt] = static_cast<uint8_t>(length);
    out_[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
}

// lastDone_ is taken before the token byte, so out_[lastDone_ + 1] is the low byte of the status.
// Each DONE is 13 bytes: token, status, command and an eight-byte row count.
void TokenWriter::Done(uint16_t status, uint16_t command, uint64_t rows, DoneToken token) {
    lastDone_ = out_.size();
    Byte(token);
    U16(status);
    U16(command);
    U64(rows);
}

void TokenWriter::ReturnStatus(int32_t value) {
    Byte(kReturnStatus);
    U32(static_cast<uint32_t>(value));
}

// Both values are one-byte-length text, and the token length is patched as in Message.
void TokenWriter::EnvChange(uint8_t type, const std::string& newValue,
                            const std::string& oldValue) {
    Byte(kEnvChange);
    const size_t lengthAt = out_.size();
    U16(0);
    Byte(type);
    BVarChar(newValue);
    BVarChar(oldValue);
    const size_t length = out_.size() - lengthAt - 2;
    out_[lengthAt] = static_cast<uint8_t>(length);
    out_[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
}

// The length is fixed at 8: a type byte, the collation's byte count, the five collation bytes, and
// a zero-length old value.
void TokenWriter::CollationChange() {
    Byte(kEnvChange);
    U16(8);
    Byte(7);
    Byte(sizeof kCollation);
    Collation();
    Byte(0);
}

void TokenWriter::LoginAck(uint32_t clientVersion) {
    // Older clients are answered with 7.4: FreeTDS then speaks 7.4, whose DONE counts and
    // max types the token writer uses.
    constexpr uint32_t kKnown[] = {0x72090002, 0x730A0003, 0x730B0003, 0x74000004};
    const bool known =
        std::find(std::begin(kKnown), std::end(kKnown), clientVersion) != std::end(kKnown);
    const uint32_t version = known ? clientVersion : 0x74000004;
    const std::string product = EncodeUtf16("Microsoft SQL Server");
    Byte(kLoginAck);
    // The length counts the interface byte, four version bytes, the name's length byte, the name's
    // UTF-16 bytes and four program-version bytes.
    U16(static_cast<uint16_t>(1 + 4 + 1 + product.size() + 4));
    Byte(1);                                 // T-SQL
    for (const int shift : {24, 16, 8, 0}) { // big-endian here, unlike the rest
        Byte(static_cast<uint8_t>(version >> shift));
    }
    Byte(static_cast<uint8_t>(product.size() / 2));
    out_.insert(out_.end(), product.begin(), product.end());
    for (const uint8_t b : {0x10, 0x00, 0x03, 0xE8}) { // 16.0.1000
        Byte(b);
    }
}

// Each column gets a four-byte user type of 0, its flags, a type byte plus a width where the type
// has one, the collation for character types, and then the name. Widths are in characters and
// doubled for the UTF-16 types, while Char, VarChar and VarBinary widths are in bytes. The MAX
// types send 0xFFFF in place of a width.
void TokenWriter::ColumnMetadata(const std::vector<Column>& columns) {
    Byte(kColMetadata);
    U16(static_cast<uint16_t>(columns.size()));
    for (const Column& column : columns) {
        U32(0);
        U16(IsFixed(column.type) ? 0 : kNullable);
        switch (column.type) {
        case ColumnType::TinyInt:
            Byte(0x30);
            break;
        case ColumnType::SmallInt:
            Byte(0x34);
            break;
        case ColumnType::Int:
            Byte(0x38);
            break;
        case ColumnType::IntN:
            Byte(0x26);
            Byte(static_cast<uint8_t>(column.width));
            break;
        case ColumnType::Float:
            Byte(0x6D);
            Byte(8);
            break;
        case ColumnType::NVarChar:
            Byte(0xE7);
            U16(static_cast<uint16_t>(column.width * 2));
            Collation();
            break;
        case ColumnType::NVarCharMax:
            Byte(0xE7);
            U16(0xFFFF);
            Collation();
            break;
        case ColumnType::NChar:
            Byte(0xEF);
            U16(static_cast<uint16_t>(column.width * 2));
            Collation();
            break;
        case ColumnType::Char:
            Byte(0xAF);
            U16(column.width);
            Collation();
            break;
        case ColumnType::VarChar:
            Byte(0xA7);
            U16(column.width);
            Collation();
            break;
        case ColumnType::VarBinary:
            Byte(0xA5);
            U16(column.width);
            break;
        case ColumnType::VarBinaryMax:
            Byte(0xA5);
            U16(0xFFFF);
            break;
        }
        BVarChar(column.name);
    }
}

// Writes one value per column, taking a missing trailing value as null. The fixed types cannot
// send null, so they write the integer ValueInteger gives, which is 0 for null.
void TokenWriter::Row(const std::vector<Column>& columns, const std::vector<Value>& row) {
    Byte(kRow);
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const Value& value = i < row.size() ? row[i] : Value{};
        const bool null = std::holds_alternative<std::monostate>(value);
        switch (column.type) {
        case ColumnType::TinyInt:
            Byte(static_cast<uint8_t>(ValueInteger(value)));
            break;
        case ColumnType::SmallInt:
            U16(static_cast<uint16_t>(ValueInteger(value)));
            break;
        case ColumnType::Int:
            U32(static_cast<uint32_t>(ValueInteger(value)));
            break;
        case ColumnType::IntN: {
            if (null) {
                Byte(0);
                break;
            }
            // Writes the low-order `width` bytes of the integer, least significant first: width 4
            // with -1 gives four 0xFF bytes.
            const auto bits = static_cast<uint64_t>(ValueInteger(value));
            Byte(static_cast<uint8_t>(column.width));
            for (unsigned k = 0; k < column.width; ++k) {
                Byte(static_cast<uint8_t>(bits >> (8 * k)));
            }
            break;
        }
        case ColumnType::Float: {
            if (null) {
                Byte(0);
                break;
            }
            const auto* d = std::get_if<double>(&value);
            const double number = d ? *d : static_cast<double>(ValueInteger(value));
            Byte(8);
            U64(std::bit_cast<uint64_t>(number));
            break;
        }
        case ColumnType::NVarChar:
        case ColumnType::NChar: {
            if (null) {
                U16(0xFFFF);
                break;
            }
            // NChar is padded to its full width, while NVarChar is only cut to it. With width 3,
            // "ab" gives 6 bytes for NChar, the third unit a space, and 4 bytes for NVarChar. The
            // loop sets only the low byte of each padding unit, since resize has already zeroed
            // the high byte.
            std::string units = EncodeUtf16(ValueText(value));
            const size_t used = units.size();
            const size_t room = size_t{column.width} * 2;
            units.resize(column.type == ColumnType::NChar ? room : std::min(room, used));
            for (size_t k = used; k < units.size(); k += 2) {
                units[k] = ' ';
            }
            U16(static_cast<uint16_t>(units.size()));
            out_.insert(out_.end(), units.begin(), units.end());
            break;
        }
        case ColumnType::Char:
        case ColumnType::VarChar: {
            if (null) {
                U16(0xFFFF);
                break;
            }
            // Bytes of 0x80 and above become '?', so these single-byte columns only ever carry
            // ASCII. Char is padded with spaces to its width; VarChar is only cut.
            std::string bytes = ValueText(value);
            for (char& c : bytes) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    c = '?';
                }
            }
            if (column.type == ColumnType::Char) {
                bytes.resize(column.width, ' ');
            } else {
                bytes.resize(std::min<size_t>(column.width, bytes.size()));
            }
            U16(static_cast<uint16_t>(bytes.size()));
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            break;
        }
        case ColumnType::VarBinary: {
            if (null) {
                U16(0xFFFF);
                break;
            }
            std::string bytes = ValueText(value);
            bytes.resize(std::min<size_t>(column.width, bytes.size()));
            U16(static_cast<uint16_t>(bytes.size()));
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            break;
        }
        case ColumnType::NVarCharMax:
        case ColumnType::VarBinaryMax: {
            if (null) {
                U64(UINT64_MAX);
                break;
            }
            // A MAX value goes out as a PLP stream: an eight-byte total length, then one chunk
            // with a four-byte length when there is data, then a zero chunk length as terminator.
            // For NVarCharMax, "hello" gives total 10, chunk 10, the ten bytes, then 0. Null is
            // the all-ones total length with no chunks.
            const std::string data = column.type == ColumnType::NVarCharMax
                                         ? EncodeUtf16(ValueText(value))
                                         : ValueText(value);
            U64(data.size());
            if (!data.empty()) {
                U32(static_cast<uint32_t>(data.size()));
                out_.insert(out_.end(), data.begin(), data.end());
            }
            U32(0);
            break;
        }
        }
    }
}

void TokenWriter::Results(const ResultSet& result, DoneToken token) {
    ColumnMetadata(result.columns);
    for (const auto& row : result.rows) {
        Row(result.columns, row);
    }
    // The DONE row count is the number of rows written. MORE stays set unless Finish clears it
    // because this DONE ends the reply.
    Done(kDoneMore | kDoneCount, kCommandSelect, result.rows.size(), token);
}

// A DONE is added when none was written or when anything follows the last one, 13 bytes being a
// DONE's size. The added DONE carries the error bit if any error message was written. MORE is then
// cleared on the last DONE only, so earlier DONEs keep it and the client can tell where the reply
// ends.
std::vector<uint8_t> TokenWriter::Finish() {
    if (lastDone_ == SIZE_MAX || lastDone_ + 13 != out_.size()) {
        Done(hasError_ ? kDoneError : kDoneFinal, 0, 0);
    }
    out_[lastDone_ + 1] &= static_cast<uint8_t>(~kDoneMore);
    return std::move(out_);
}

} // namespace obnovnik::standin
