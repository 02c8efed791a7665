#pragma once

#include "mail/msmessage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik::test {

// Lines that a reader must get exactly as written, each beginning with a dot.
inline const std::vector<std::string> kDottedLines = {".", "..x", ".y", "."};

// The same lines joined, each ending in CR LF.
inline std::string DottedText() {
    std::string text;
    for (const std::string& line : kDottedLines) {
        text += line + "\r\n";
    }
    return text;
}

// A way of putting the dotted lines into a message where the encoder writes them as lines.
struct DotLayout {
    const char* what;
    std::function<void(TmsMessage&)> fill;
};

inline std::vector<DotLayout> DotLayouts() {
    return {
        {"plain body", [](TmsMessage& m) { m.Body = kDottedLines; }},
        {"uuencoded body",
         [](TmsMessage& m) {
             m.Encoding = TMsgEncoding::meUU;
             m.Body = kDottedLines;
         }},
        {"text part of a multipart",
         [](TmsMessage& m) {
             m.Body = kDottedLines;
             auto item = std::make_unique<TmsAttItem>();
             item->SetFileName("/d/a.bin");
             item->Contents.SetBytes("abc");
             m.Attachments().Add(std::move(item));
         }},
        {"7-bit attachment after a body",
         [](TmsMessage& m) {
             m.Body = {"See below."};
             auto item = std::make_unique<TmsAttItem>();
             item->SetFileName("/d/notes.eml");
             item->Encoding = 0;
             item->Contents.SetBytes(DottedText());
             m.Attachments().Add(std::move(item));
         }},
    };
}

} // namespace obnovnik::test
