/*
 * Parses a registry export in the "Windows Registry Editor Version 5.00" format into entries that
 * keep their source lines, so Serialize writes every untouched line back as it was, with the
 * file's line ending. RegistryParser decodes UTF-16LE or UTF-8, splits the text into lines and
 * turns each line, or a hex value with its continuation lines, into one entry; it stops at the
 * first line it cannot read and throws ERegistryMalformed naming that line. Reads find a value by
 * its normalized key and lowercased name. Writes render fresh lines for the value and then replace
 * it, insert it into its key, or append a new key at the end.
 */
#include "platform/registry_file.h"

#include "platform/utf16.h"

#include <algorithm>
#include <cstdio>

namespace obnovnik {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr int kHexSz = 1;       // REG_SZ
constexpr int kHexExpandSz = 2; // REG_EXPAND_SZ
constexpr int kHexDword = 4;    // REG_DWORD
constexpr size_t kHexLineWidth = 78;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimLeft(TrimRight(s));
}

// Folds only ASCII letters; other bytes, multi-byte UTF-8 included, stay as they are, so names
// that differ only in non-ASCII case stay distinct.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parses 1 to `maxDigits` hexadecimal digits, the whole text.
bool ParseHex(std::string_view s, size_t maxDigits, uint32_t& value) {
    // Rejecting longer input means 8 digits can never overflow the 32-bit value: "ffffffff" gives
    // 4294967295, and "1ffffffff" fails.
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    value = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// One key path for every spelling: ASCII case folded, empty components dropped, and the
// 32-bit view "SOFTWARE\WOW6432Node" folded into "SOFTWARE".
std::string NormalKey(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Running up to and including size lets the last component be taken; the empty pieces from
    // "\\", a leading backslash or a trailing one are skipped.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(Lower(path.substr(start, end - start)));
        }
        start = end + 1;
    }
    // For example, "HKEY_LOCAL_MACHINE\Software\Wow6432Node\App\" becomes
    // "hkey_local_machine\software\app", the same key as the 64-bit spelling.
    if (parts.size() >= 3 && parts[0] == "hkey_local_machine" && parts[1] == "software" &&
        parts[2] == "wow6432node") {
        parts.erase(parts.begin() + 2);
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += '\\';
        }
        out += p;
    }
    return out;
}

// Reads a quoted text starting after its opening quote; `\\` and `\"` are escapes, any other
// backslash stands for itself (hand-written paths). Returns the position after the closing
// quote, or npos when there is none.
size_t Unquote(std::string_view s, size_t i, std::string& out) {
    out.clear();
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[i + 1];
            i += 2;
        } else if (c == '"') {
            return i + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return std::string_view::npos;
}

// Escapes every backslash and quote, so Unquote reads the result back as the same text; a\b is
// written as "a\\b".
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

// A line break cannot stand inside a quoted value; the registry editor writes such a string in
// hex(1) form, and so do we.
bool NeedsHexForm(std::string_view s) {
    return s.find_first_of("\r\n") != s.npos;
}

void CheckWritable(std::string_view what, std::string_view text) {
    if (InvalidUtf8Offset(text) != std::string_view::npos) {
        throw Exception(std::string(what) + " ni veljavno besedilo UTF-8.");
    }
}

// Each byte becomes two lowercase hex digits, joined by commas. A line is broken after a comma,
// with a trailing backslash, when two more digits and one more character would take it past
// kHexLineWidth; each continuation line starts with two blanks.
std::vector<std::string> HexLines(std::string first, std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line = std::move(first);
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (k > 0) {
            line += ',';
            if (line.size() + 3 > kHexLineWidth) {
                lines.push_back(line + '\\');
                line = "  ";
            }
        }
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[k]));
        line += hex;
    }
    lines.push_back(line);
    return lines;
}

// The 1-based line that holds offset, found by counting the '\n' bytes before it.
size_t LineAt(std::string_view text, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        line += text[i] == '\n';
    }
    return line;
}

} // namespace

class RegistryParser {
public:
    using Entry = RegistryFile::Entry;
    using Kind = RegistryFile::Kind;

    explicit RegistryParser(std::string_view source) : source_(source) {}

    // ParseHexData may advance i_ past continuation lines, so one entry can span several lines,
    // and the loop then goes on after them.
    RegistryFile Run(std::string_view bytes) {
        SplitLines(Decode(bytes));
        for (i_ = 0; i_ < lines_.size(); ++i_) {
            file_.entries_.push_back(ParseLine());
        }
        return std::move(file_);
    }

private:
    [[noreturn]] void Fail(size_t lineNo, std::string_view what) const {
        throw ERegistryMalformed("Datoteke z nastavitvami '" + source_ +
                                 "' ne morem prebrati: vrstica " + std::to_string(lineNo) + ": " +
                                 std::string(what) + ".");
    }
    // i_ is 0-based, so the line being parsed is reported as i_ + 1.
    [[noreturn]] void Fail(std::string_view what) const { Fail(i_ + 1, what); }

    std::string Decode(std::string_view bytes) const {
        std::string text;
        if (bytes.starts_with("\xFF\xFE")) {
            size_t bad = 0;
            // bad marks where the conversion stopped; only the bytes before it are converted
            // again, so the reported line is the one that holds the fault.
            if (!Utf16LeToUtf8(bytes.substr(2), text, bad)) {
                std::string good;
                size_t ignored;
                Utf16LeToUtf8(bytes.substr(2, bad), good, ignored);
                Fail(LineAt(good, good.size()), "neveljaven zapis UTF-16LE");
            }
            // The lines are kept as UTF-8, so Serialize writes a UTF-16LE file back as UTF-8,
            // without its mark.
            return text;
        }
        if (bytes.starts_with("\xFE\xFF")) {
            Fail(1, "zapis UTF-16BE ni podprt, le UTF-16LE in UTF-8");
        }
        // A UTF-8 byte order mark is dropped here, and Serialize does not write it back.
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            bytes.remove_prefix(3);
        }
        const size_t bad = InvalidUtf8Offset(bytes);
        if (bad != std::string_view::npos) {
            Fail(LineAt(bytes, bad), "neveljaven zapis UTF-8");
        }
        return std::string(bytes);
    }

    // The file keeps the line endings of its first line.
    void SplitLines(const std::string& text) {
        // A final line without '\n' is kept, while text that ends in '\n' adds no empty line after
        // it; a trailing '\r' is cut from every line.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            const bool terminated = end != std::string::npos;
            if (!terminated) {
                end = text.size();
            }
            std::string_view line(text.data() + start, end - start);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
                // Only a first line that ends in "\r\n" sets the line ending; later lines do not
                // change it, and Serialize ends every line with it, including a last line that had
                // none.
                if (lines_.empty() && terminated) {
                    file_.eol_ = "\r\n";
                }
            }
            lines_.emplace_back(line);
            start = end + 1;
        }
    }

    Entry ParseLine() {
        const std::string_view t = Trim(lines_[i_]);
        Entry e;
        e.lines.push_back(lines_[i_]);
        // Blank lines, the header (which may repeat) and, once the header has been seen, ';'
        // comments stay entries with only their line set. A comment before the header fails as a
        // missing header.
        if (t.empty() || t == kHeader || (seenHeader_ && t.front() == ';')) {
            seenHeader_ = seenHeader_ || t == kHeader;
        } else if (!seenHeader_) {
            Fail(t == "REGEDIT4" ? "zapis REGEDIT4 ni podprt, le \"Windows Registry Editor "
                                   "Version 5.00\""
                                 : "manjka glava \"Windows Registry Editor Version 5.00\"");
        } else if (t.front() == '[') {
            ParseSection(t, e);
        } else if (t.front() == '"' || t.front() == '@') {
            ParseValue(t, e);
        } else {
            Fail("vrstice ne razumem");
        }
        return e;
    }

    void ParseSection(std::string_view t, Entry& e) {
        if (t.back() != ']') {
            Fail("ključu manjka zaključni oklepaj ']'");
        }
        // The brackets are cut off and the inside is normalized; "[\]" leaves an empty key, which
        // fails.
        const std::string_view path = t.substr(1, t.size() - 2);
        if (path.starts_with('-')) {
            Fail("brisanje ključa ni podprto");
        }
        e.kind = Kind::Section;
        e.key = NormalKey(path);
        if (e.key.empty()) {
            Fail("ime ključa je prazno");
        }
        // From the first section on, value lines are accepted.
        inSection_ = true;
    }

    void ParseValue(std::string_view rest, Entry& e) {
        if (!inSection_) {
            Fail("vrednost je zunaj ključa");
        }
        std::string name;
        if (rest.front() == '@') {
            // The default value "@" has the empty name; rawName keeps the name as spelled, quotes
            // included, for rewriting.
            e.rawName = "@";
            rest.remove_prefix(1);
        } else {
            const size_t after = Unquote(rest, 1, name);
            if (after == std::string_view::npos) {
                Fail("imenu vrednosti manjka zaključni narekovaj");
            }
            e.rawName = rest.substr(0, after);
            rest.remove_prefix(after);
        }
        e.name = Lower(name);
        rest = TrimLeft(rest);
        if (!rest.starts_with('=')) {
            Fail("za imenom vrednosti manjka '='");
        }
        rest = TrimLeft(rest.substr(1));
        // The kind is taken from the text before the first colon but is used only when the value
        // is not quoted, so a colon inside a string does not matter.
        const size_t colon = rest.find(':');
        const std::string kind =
            colon == std::string_view::npos ? "" : Lower(rest.substr(0, colon));
        if (rest.starts_with('"')) {
            e.kind = Kind::String;
            const size_t after = Unquote(rest, 1, e.text);
            if (after == std::string_view::npos) {
                Fail("nizu manjka zaključni narekovaj");
            }
            if (!Trim(rest.substr(after)).empty()) {
                Fail("za vrednostjo je odvečno besedilo");
            }
        } else if (kind == "dword") {
            e.kind = Kind::Dword;
            // "dword:1" gives 1; an empty value or one of 9 digits fails.
            if (!ParseHex(Trim(rest.substr(colon + 1)), 8, e.number)) {
                Fail("vrednost dword mora imeti od 1 do 8 šestnajstiških števk");
            }
        } else if (kind == "hex" || (kind.starts_with("hex(") && kind.ends_with(')'))) {
            // Plain "hex:" is REG_BINARY (3); "hex(N):" reads N as a hexadecimal type, so
            // "hex(2):41,00,00,00" gives type 2 and the bytes 41 00 00 00.
            uint32_t type = 3; // REG_BINARY
            if (kind != "hex" && !ParseHex(kind.substr(4, kind.size() - 5), 8, type)) {
                Fail("neveljavna vrsta šestnajstiške vrednosti");
            }
            e.kind = Kind::Binary;
            e.hexType = static_cast<int>(type);
            ParseHexData(rest.substr(colon + 1), e);
        } else if (rest == "-") {
            Fail("brisanje vrednosti ni podprto");
        } else {
            Fail("neznana vrsta vrednosti");
        }
    }

    // Comma-separated bytes; a line that ends in a backslash goes on in the next one.
    void ParseHexData(std::string_view data, Entry& e) {
        for (;;) {
            std::string_view piece = Trim(data);
            // A trailing backslash, and a comma before it, are cut before the bytes are split, so
            // "41,42,\" adds 41 and 42 and then reads on.
            const bool continued = piece.ends_with('\\');
            if (continued) {
                piece = TrimRight(piece.substr(0, piece.size() - 1));
                if (piece.ends_with(',')) {
                    piece.remove_suffix(1);
                }
            }
            // An empty piece adds no bytes, but a dangling comma without a backslash leaves an
            // empty last field and fails, as does "41,,42".
            for (size_t start = 0; !piece.empty() && start <= piece.size();) {
                size_t end = piece.find(',', start);
                if (end == std::string_view::npos) {
                    end = piece.size();
                }
                uint32_t byte = 0;
                if (!ParseHex(Trim(piece.substr(start, end - start)), 2, byte)) {
                    Fail("neveljaven bajt v šestnajstiški vrednosti");
                }
                e.bytes += static_cast<char>(byte);
                start = end + 1;
            }
            if (!continued) {
                return;
            }
            if (i_ + 1 >= lines_.size()) {
                Fail("šestnajstiška vrednost se nadaljuje čez konec datoteke");
            }
            data = lines_[++i_];
            // Continuation lines join this entry's lines, so the value is written back as it was.
            e.lines.push_back(lines_[i_]);
        }
    }

    std::string source_;
    std::vector<std::string> lines_;
    size_t i_ = 0;
    bool seenHeader_ = false;
    bool inSection_ = false;
    RegistryFile file_;
};

RegistryFile RegistryFile::Parse(std::string_view bytes, std::string_view source) {
    return RegistryParser(source).Run(bytes);
}

// Each line, continuation lines included, is followed by eol_, so the output always ends in a line
// ending.
std::string RegistryFile::Serialize() const {
    std::string out;
    for (const auto& e : entries_) {
        for (const auto& line : e.lines) {
            out += line;
            out += eol_;
        }
    }
    return out;
}

const RegistryFile::Entry* RegistryFile::FindValue(std::string_view key,
                                                   std::string_view name) const {
    const std::string nk = NormalKey(key);
    const std::string nn = Lower(name);
    const Entry* found = nullptr;
    bool inKey = false;
    // Each section line switches inKey on or off, so a key may appear in several sections and its
    // values in all of them count; the last matching value wins.
    for (const auto& e : entries_) {
        if (e.kind == Kind::Section) {
            inKey = e.key == nk;
        } else if (inKey && e.kind != Kind::Other && e.name == nn) {
            found = &e;
        }
    }
    // The pointer points into entries_ and may be invalidated by a later write.
    return found;
}

std::optional<std::string> RegistryFile::ReadString(std::string_view key,
                                                    std::string_view name) const {
    const Entry* e = FindValue(key, name);
    if (e == nullptr) {
        return std::nullopt;
    }
    if (e->kind == Kind::String) {
        // A quoted string is cut at its first NUL byte, the same cut WriteString makes.
        return e->text.substr(0, e->text.find('\0'));
    }
    if (e->kind == Kind::Binary && (e->hexType == kHexSz || e->hexType == kHexExpandSz)) {
        // hex(1) and hex(2) hold UTF-16LE text. An odd last byte is dropped and the text ends at
        // the first 16-bit zero, so "41,00,00,00,42,00" reads as "A".
        std::string_view units(e->bytes.data(), e->bytes.size() & ~size_t{1});
        for (size_t k = 0; k < units.size(); k += 2) {
            if (units[k] == '\0' && units[k + 1] == '\0') {
                units = units.substr(0, k);
                break;
            }
        }
        std::string text;
        size_t bad;
        // Invalid UTF-16 gives no value rather than part of the text; a hex(2) value is returned
        // as stored.
        if (Utf16LeToUtf8(units, text, bad)) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> RegistryFile::ReadDword(std::string_view key, std::string_view name) const {
    const Entry* e = FindValue(key, name);
    if (e == nullptr) {
        return std::nullopt;
    }
    if (e->kind == Kind::Dword) {
        return e->number;
    }
    // hex(4) holds a little-endian 32-bit number and must be exactly 4 bytes long: "01,02,00,00"
    // gives 0x201 = 513.
    if (e->kind == Kind::Binary && e->hexType == kHexDword && e->bytes.size() == 4) {
        uint32_t n = 0;
        // Goes from the last byte to the first, so the first byte ends up lowest.
        for (size_t k = 4; k-- > 0;) {
            n = n << 8 | static_cast<unsigned char>(e->bytes[k]);
        }
        return n;
    }
    return std::nullopt;
}

void RegistryFile::WriteString(std::string_view key, std::string_view name, std::string_view text) {
    // A registry string ends at its first NUL, as on Windows.
    text = text.substr(0, text.find('\0'));
    CheckWritable("Besedilo vrednosti", text);
    Entry e;
    // For example "a\nb" is stored as the hex(1) bytes 61,00,0a,00,62,00 plus a closing 00,00,
    // which ReadString cuts at.
    if (NeedsHexForm(text)) {
        e.kind = Kind::Binary;
        e.hexType = kHexSz;
        e.bytes = Utf8ToUtf16Le(text) + std::string(2, '\0');
    } else {
        e.kind = Kind::String;
        e.text = text;
    }
    SetValue(key, name, std::move(e));
}

void RegistryFile::WriteDword(std::string_view key, std::string_view name, uint32_t number) {
    Entry e;
    e.kind = Kind::Dword;
    e.number = number;
    SetValue(key, name, std::move(e));
}

void RegistryFile::SetValue(std::string_view key, std::string_view name, Entry value) {
    CheckWritable("Ime ključa", key);
    CheckWritable("Ime vrednosti", name);
    // '[' or ']' in a key would break the section line written below, and a line break or a NUL in
    // either name would split or cut the rendered line.
    if (key.find_first_of(std::string_view("[]\r\n\0", 5)) != key.npos ||
        name.find_first_of(std::string_view("\r\n\0", 3)) != name.npos) {
        throw Exception("Ime ključa ali vrednosti vsebuje nedovoljen znak.");
    }
    const std::string nk = NormalKey(key);
    if (nk.empty()) {
        throw Exception("Ime ključa je prazno.");
    }
    value.name = Lower(name);

    // match starts past the end, which means no value of that name was found.
    size_t match = entries_.size();
    size_t insertAt = 0;
    bool keyFound = false;
    bool inKey = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.kind == Kind::Section) {
            inKey = e.key == nk;
        }
        // insertAt ends just after the last section line or value of any section with the key, so
        // a new value follows the existing ones while blank and comment lines after them stay
        // after it. match ends on the last value of that name, the one FindValue returns.
        if (inKey && e.kind != Kind::Other) {
            keyFound = true;
            insertAt = i + 1;
            if (e.kind != Kind::Section && e.name == value.name) {
                match = i;
            }
        }
    }

    // A value that exists keeps the spelling of its name.
    value.rawName = match < entries_.size() ? entries_[match].rawName
                    : name.empty()          ? std::string("@")
                                            : Quote(name);
    // A string renders as name="text", a dword as eight lowercase hex digits (255 gives
    // dword:000000ff), and anything else as hex(N) lines.
    if (value.kind == Kind::String) {
        value.lines = {value.rawName + "=" + Quote(value.text)};
    } else if (value.kind == Kind::Dword) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", value.number);
        value.lines = {value.rawName + "=dword:" + hex};
    } else {
        value.lines =
            HexLines(value.rawName + "=hex(" + std::to_string(value.hexType) + "):", value.bytes);
    }

    if (match < entries_.size()) {
        // Replacing keeps the value in its place and drops all its old lines, continuation lines
        // included.
        entries_[match] = std::move(value);
        return;
    }
    if (keyFound) {
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(value));
        return;
    }
    // A new key goes to the end, after a blank line as the registry editor writes them.
    auto line = [](std::string text) {
        Entry e;
        e.lines.push_back(std::move(text));
        return e;
    };
    // A file of blank lines reads as an empty registry, so it may lack the header too; what
    // is written must read again at the next start.
    if (std::none_of(entries_.begin(), entries_.end(), [](const Entry& e) {
            return e.kind == Kind::Other && Trim(e.lines.front()) == kHeader;
        })) {
        entries_.insert(entries_.begin(), line(std::string(kHeader)));
    }
    // entries_ cannot be empty here, since the header was inserted when it was missing; a blank
    // line separates the new key from a last line that holds text.
    if (!Trim(entries_.back().lines.back()).empty() || entries_.size() == 1) {
        entries_.push_back(line(""));
    }
    // The section line keeps the caller's spelling with outer backslashes trimmed:
    // "\HKEY_CURRENT_USER\Software\App\" gives "[HKEY_CURRENT_USER\Software\App]", while the
    // entry's key holds the normalized form.
    std::string path(key);
    while (path.starts_with('\\')) {
        path.erase(0, 1);
    }
    while (path.ends_with('\\')) {
        path.pop_back();
    }
    Entry section = line("[" + path + "]");
    section.kind = Kind::Section;
    section.key = nk;
    entries_.push_back(std::move(section));
    entries_.push_back(std::move(value));
}

} // namespace obnovnik
