/*
 * Converts whole strings between UTF-8 and Windows-1250 with iconv. Each public function opens a
 * fresh Converter for a single call. The Converter closes its iconv descriptor when it goes out of
 * scope, also when Convert throws. Failures become ECodePage, with a message that names the
 * offending byte in hex and its offset.
 */
#include "platform/codepage.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace obnovnik {

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw ECodePage(std::string("Pretvorba iz ") + from + " v " + to +
                            " ni na voljo v tem sistemu.");
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input or throws, naming the offending byte offset.
    std::string Convert(std::string_view input, const char* what) {
        std::string out;
        // The buffer starts at four bytes per input byte plus four; the E2BIG branch doubles it
        // whenever it runs out.
        out.resize(input.size() * 4 + 4);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                // iconv has advanced past the bytes it converted, so input.size() - inLeft is the
                // offset of the byte where it stopped; for example, 10 bytes with 3 left gives
                // offset 7.
                const size_t at = input.size() - inLeft;
                if (errno == E2BIG) {
                    const size_t used = out.size() - outLeft;
                    out.resize(out.size() * 2);
                    // Resizing may move the buffer, so the write pointer is rebuilt from the count
                    // of bytes already written.
                    outPtr = out.data() + used;
                    outLeft = out.size() - used;
                    continue;
                }
                char byte[8];
                std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(input[at]));
                throw ECodePage(std::string(what) + " (bajt " + byte + " na mestu " +
                                std::to_string(at) + ").");
            }
        }
        // Drops the unused tail of the buffer, leaving only the converted bytes.
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

std::string Utf8ToCp1250(std::string_view utf8) {
    Converter c("WINDOWS-1250", "UTF-8");
    return c.Convert(utf8, "Besedila ni mogoče zapisati v kodni strani Windows-1250");
}

std::string Cp1250ToUtf8(std::string_view cp1250) {
    Converter c("UTF-8", "WINDOWS-1250");
    return c.Convert(cp1250, "Besedilo ni veljavno v kodni strani Windows-1250");
}

} // namespace obnovnik
