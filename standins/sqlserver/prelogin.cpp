/*
 * Handles the PRELOGIN exchange. CheckPrelogin walks the client's option table and checks only its
 * shape, reading no option values. PreloginReply returns a fixed answer laid out in the same table
 * format.
 */
#include "prelogin.h"

#include "packet_stream.h"

namespace obnovnik::standin {

namespace {

constexpr uint8_t kTerminator = 0xFF;
constexpr uint8_t kEncryptNotSupported = 0x02;

} // namespace

void CheckPrelogin(const std::vector<uint8_t>& payload) {
    // Each entry is 5 bytes: a token, a big-endian offset and a big-endian length. The 0xFF
    // terminator stands alone, so it is tested before a full entry is required.
    for (size_t at = 0;; at += 5) {
        // Running out of bytes before the terminator ends the session, and so does an empty
        // payload.
        if (at >= payload.size()) {
            throw SessionEnd("prelogin option table has no end");
        }
        if (payload[at] == kTerminator) {
            return;
        }
        if (at + 5 > payload.size()) {
            throw SessionEnd("prelogin option cut short");
        }
        const size_t offset = static_cast<size_t>(payload[at + 1] << 8 | payload[at + 2]);
        const size_t length = static_cast<size_t>(payload[at + 3] << 8 | payload[at + 4]);
        // Offsets count from the start of the payload, so offset 26 with length 6 needs at least
        // 32 bytes.
        if (offset + length > payload.size()) {
            throw SessionEnd("prelogin option outside the message");
        }
    }
}

// Built in the same 5-byte-entry layout that CheckPrelogin walks: the option entries and their
// terminator come first, then the option data they point to.
std::vector<uint8_t> PreloginReply() {
    // Options: VERSION, ENCRYPTION, INSTOPT, THREADID (empty), MARS; data from offset 26.
    return {0x00,
            0x00,
            0x1A,
            0x00,
            0x06,
            0x01,
            0x00,
            0x20,
            0x00,
            0x01,
            0x02,
            0x00,
            0x21,
            0x00,
            0x01,
            0x03,
            0x00,
            0x22,
            0x00,
            0x00,
            0x04,
            0x00,
            0x22,
            0x00,
            0x01,
            kTerminator,
            0x10,
            0x00,
            0x03,
            0xE8,
            0x00,
            0x00, // version 16.0.1000
            kEncryptNotSupported,
            0x00,
            0x00};
}

} // namespace obnovnik::standin
