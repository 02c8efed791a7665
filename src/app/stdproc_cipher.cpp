/*
 * A stream cipher over Windows-1250 bytes: each plain byte is XORed with the key's high byte, and
 * the key then advances with the resulting cipher byte. Encrypt converts UTF-8 to Windows-1250
 * before enciphering. Decrypt deciphers, converts back and keeps what it could on failure. The hex
 * forms wrap both with two digits per byte.
 */
#include "app/stdproc.h"

#include "app/errorrecord.h"
#include "platform/codepage.h"

#include <charconv>

namespace obnovnik {

namespace {

// Both directions advance the key with the enciphered byte, so Decrypt undoes Encrypt.
uint16_t NextKey(uint16_t key, unsigned char enciphered) {
    // The sum and product are taken in 32 bits and cut to 16 bits for the next key.
    return static_cast<uint16_t>((uint32_t{key} + enciphered) * 73958u + 84417u);
}

std::string Encipher(std::string_view plain, uint16_t key) {
    std::string out(plain.size(), '\0');
    for (size_t i = 0; i < plain.size(); ++i) {
        const auto c = static_cast<unsigned char>(plain[i] ^ (key >> 8));
        out[i] = static_cast<char>(c);
        key = NextKey(key, c);
    }
    return out;
}

std::string Decipher(std::string_view cipher, uint16_t key) {
    std::string out(cipher.size(), '\0');
    for (size_t i = 0; i < cipher.size(); ++i) {
        const auto c = static_cast<unsigned char>(cipher[i]);
        out[i] = static_cast<char>(c ^ (key >> 8));
        // Advances with the cipher byte c, just as Encipher advances with its output byte, so both
        // walk the same key sequence.
        key = NextKey(key, c);
    }
    return out;
}

} // namespace

std::string Encrypt(std::string_view text, uint16_t key) {
    return Encipher(Utf8ToCp1250(text), key);
}

std::string Decrypt(std::string_view cipher, uint16_t key) {
    std::string text;
    try {
        const std::string plain = Decipher(cipher, key);
        try {
            text = Cp1250ToUtf8(plain);
        } catch (const ECodePage&) {
            // Byte by byte, so that the text before the offending byte is kept.
            for (char byte : plain) {
                text += Cp1250ToUtf8(std::string_view(&byte, 1));
            }
        }
    } catch (const std::exception& e) {
        WriteErrorRecord(e, "Decrypt");
    }
    return text;
}

std::string EncryptHex(std::string_view text, uint16_t key) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : Encrypt(text, key)) {
        const auto byte = static_cast<unsigned char>(c);
        // High nibble first: byte 0xA7 gives "A7".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string DecryptHex(std::string_view hex, uint16_t key) {
    if (hex.size() % 2 != 0) {
        throw EConvertError("Šestnajstiško besedilo ima liho število števk (" +
                            std::to_string(hex.size()) + ").");
    }
    std::string cipher;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned byte = 0;
        const char* pair = hex.data() + i;
        const auto [stop, ec] = std::from_chars(pair, pair + 2, byte, 16);
        // Both characters must be base-16 digits in either case; "1G" stops at G and throws,
        // naming the pair's 1-based position.
        if (ec != std::errc() || stop != pair + 2) {
            throw EConvertError("Par znakov na mestu " + std::to_string(i + 1) +
                                " ni šestnajstiško število.");
        }
        cipher += static_cast<char>(byte);
    }
    return Decrypt(cipher, key);
}

} // namespace obnovnik
