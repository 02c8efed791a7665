/*
 * Decodes a client's LOGIN7 message into a Login7. ParseLogin7 checks the declared total length
 * and picks the fixed-part size from the TDS version. ReadField then pulls each string out of the
 * variable part through its (offset, character count) pair in the fixed part. Any length or offset
 * that disagrees with the message throws SessionEnd, which ends only that session.
 */
#include "login7.h"

#include "packet_stream.h"
#include "platform/little_endian.h"
#include "platform/utf16.h"

namespace obnovnik::standin {

namespace {

// TDS 7.2 added ChangePassword and cbSSPILong to the fixed part.
constexpr size_t kFixedPart71 = 86;
constexpr size_t kFixedPart = 94;

// One (offset, character count) pair of the fixed part, checked against the message.
std::string ReadField(const std::vector<uint8_t>& payload, size_t fixedPart, size_t pairAt,
                      bool obfuscated) {
    // Counts are in UTF-16 characters, so a count of 5 covers 10 bytes. Both values come from 16
    // bits, so offset + bytes cannot overflow.
    const size_t offset = Le16(payload, pairAt);
    const size_t bytes = size_t{Le16(payload, pairAt + 2)} * 2;
    if (bytes == 0) {
        return {};
    }
    // A field may not point back into the fixed part or run past the last byte received.
    if (offset < fixedPart || offset + bytes > payload.size()) {
        throw SessionEnd("LOGIN7 field outside the message");
    }
    std::string raw(payload.begin() + static_cast<ptrdiff_t>(offset),
                    payload.begin() + static_cast<ptrdiff_t>(offset + bytes));
    if (obfuscated) {
        // The password is sent with nibbles swapped and XORed with 0xA5.
        for (char& c : raw) {
            const auto b = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ 0xA5);
            c = static_cast<char>(static_cast<uint8_t>(b << 4 | b >> 4));
        }
    }
    std::string text;
    size_t bad = 0;
    // Text that does not convert ends the session instead of being patched with replacement
    // characters.
    if (!Utf16LeToUtf8(raw, text, bad)) {
        throw SessionEnd("LOGIN7 field is not UTF-16");
    }
    return text;
}

} // namespace

Login7 ParseLogin7(const std::vector<uint8_t>& payload) {
    if (payload.size() < kFixedPart71) {
        throw SessionEnd("LOGIN7 too short");
    }
    // The first four bytes hold the message length, and it must equal the received payload
    // exactly.
    if (Le32(payload, 0) != payload.size()) {
        throw SessionEnd("LOGIN7 length does not match the message");
    }
    Login7 login;
    login.tdsVersion = Le32(payload, 4);
    // From 0x72000000 up, variable data may start only after 94 bytes; older versions need just
    // the 86 checked above.
    const size_t fixed = login.tdsVersion >= 0x72000000 ? kFixedPart : kFixedPart71;
    if (payload.size() < fixed) {
        throw SessionEnd("LOGIN7 too short");
    }
    login.packetSize = Le32(payload, 8);
    login.hostName = ReadField(payload, fixed, 36, false);
    login.userName = ReadField(payload, fixed, 40, false);
    login.password = ReadField(payload, fixed, 44, true);
    login.appName = ReadField(payload, fixed, 48, false);
    login.database = ReadField(payload, fixed, 68, false);
    return login;
}

} // namespace obnovnik::standin
