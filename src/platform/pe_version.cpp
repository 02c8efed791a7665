/*
 * Finds the version resource of a PE file and reads its fixed file version. ReadHeaders checks the
 * MZ and PE signatures, takes the resource directory's RVA from the optional header and collects
 * the section table; PeImage maps RVAs to file offsets through those sections; FindVersionResource
 * walks the resource tree by type, name and language down to the version block; ReadPeFileVersion
 * checks the block's key and signature and splits its two 32-bit halves into four numbers. Any
 * read that gives no bytes ends the walk with no version.
 */
#include "platform/pe_version.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace obnovnik {

namespace {

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kNewHeaderOffsetField = 0x3c;
constexpr uint64_t kFileHeaderSize = 20;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint64_t kDataDirectorySize = 8;

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVsVersionInfoId = 1;
constexpr uint32_t kHighBit = 0x80000000;
constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kDirectoryEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;

// VS_VERSIONINFO: three 16-bit fields, the key "VS_VERSION_INFO" in UTF-16 with its closing
// zero, padding to 32 bits, then VS_FIXEDFILEINFO (13 32-bit fields).
constexpr std::array<char16_t, 16> kVersionKey = {u'V', u'S', u'_', u'V', u'E', u'R', u'S', u'I',
                                                  u'O', u'N', u'_', u'I', u'N', u'F', u'O', 0};
constexpr uint64_t kKeyOffset = 6;
// The key starts at byte 6 and takes 32 bytes, ending at 38, which rounds up to 40 for the fixed
// info; with its 52 bytes the head is 92 bytes long.
constexpr uint64_t kFixedInfoOffset = (kKeyOffset + 2 * kVersionKey.size() + 3) & ~uint64_t{3};
constexpr uint64_t kFixedInfoSize = 52;
constexpr uint64_t kVersionHeadSize = kFixedInfoOffset + kFixedInfoSize;
constexpr uint32_t kFixedInfoSignature = 0xfeef04bd;

struct Section {
    uint32_t virtualAddress;
    uint32_t extent; // bytes of the image that come from the file
    uint32_t rawOffset;
};

struct DirectoryEntry {
    uint32_t name;   // an ID, or with the high bit an offset to a name string
    uint32_t target; // with the high bit a subdirectory, else a data entry
};

class PeImage {
public:
    // PeImage keeps a reference to the reader, so it must not outlive it; ReadPeFileVersion builds
    // it on the stack for one walk.
    PeImage(const BoundedReader& file, std::vector<Section> sections)
        : file_(file), sections_(std::move(sections)) {}

    // The bytes [rva, rva + length) of the loaded image, when they lie inside one section's
    // data in the file. The declared length is checked even where fewer bytes are read.
    std::optional<std::vector<uint8_t>> ReadRva(uint64_t rva, uint64_t length,
                                                uint64_t readLength) const {
        for (const auto& s : sections_) {
            // Finds the first section whose file-backed extent holds rva; an rva outside every
            // section's extent gives nothing.
            if (rva < s.virtualAddress || rva - s.virtualAddress >= s.extent) {
                continue;
            }
            const uint64_t inSection = rva - s.virtualAddress;
            // For example, a 200-byte block asked for with readLength 92 reads only 92 bytes but
            // still needs all 200 inside the section.
            if (length > s.extent - inSection) {
                return std::nullopt;
            }
            return file_.Read(s.rawOffset + inSection, std::min(length, readLength));
        }
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> ReadRva(uint64_t rva, uint64_t length) const {
        return ReadRva(rva, length, length);
    }

private:
    const BoundedReader& file_;
    std::vector<Section> sections_;
};

struct Headers {
    std::vector<Section> sections;
    uint32_t resourceRva = 0;
};

std::optional<Headers> ReadHeaders(const BoundedReader& file) {
    const auto dos = file.Read(0, kDosHeaderSize);
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') {
        return std::nullopt;
    }
    // The DOS header's field at 0x3c gives the file offset of the "PE\0\0" signature, which the
    // 20-byte file header follows.
    const uint64_t peOffset = Le32(*dos, kNewHeaderOffsetField);
    const auto head = file.Read(peOffset, 4 + kFileHeaderSize);
    if (!head || Le32(*head, 0) != 0x00004550) { // "PE\0\0"
        return std::nullopt;
    }
    // The file header's section count sits at its byte 2 and the optional header's size at its
    // byte 16, each shifted by the 4 signature bytes.
    const uint16_t sectionCount = Le16(*head, 4 + 2);
    const uint16_t optionalSize = Le16(*head, 4 + 16);
    const uint64_t optionalOffset = peOffset + 4 + kFileHeaderSize;
    const auto optional = file.Read(optionalOffset, optionalSize);
    // optionalSize is checked after the read because a size of 0 or 1 leaves no room for the
    // magic.
    if (!optional || optionalSize < 2) {
        return std::nullopt;
    }
    uint64_t countField = 0;
    // The magic decides where the count of data directories lies, 92 for PE32 and 108 for PE32+;
    // the 8-byte directories follow that 4-byte count.
    switch (Le16(*optional, 0)) {
    case kPe32Magic:
        countField = 92;
        break;
    case kPe32PlusMagic:
        countField = 108;
        break;
    default:
        return std::nullopt;
    }
    // The resource directory is index 2: for PE32 its RVA is at 92 + 4 + 16 = 112 and its size at
    // 116, so the optional header needs at least 120 bytes and a count of 3 or more.
    const uint64_t entryField = countField + 4 + kResourceDirectoryIndex * kDataDirectorySize;
    if (optionalSize < entryField + kDataDirectorySize ||
        Le32(*optional, countField) <= kResourceDirectoryIndex) {
        return std::nullopt;
    }
    Headers h;
    h.resourceRva = Le32(*optional, entryField);
    if (h.resourceRva == 0 || Le32(*optional, entryField + 4) == 0) {
        return std::nullopt; // no resources
    }

    const auto table = file.Read(optionalOffset + optionalSize, sectionCount * kSectionHeaderSize);
    if (!table) {
        return std::nullopt;
    }
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const size_t at = i * kSectionHeaderSize;
        const uint32_t virtualSize = Le32(*table, at + 8);
        const uint32_t rawSize = Le32(*table, at + 16);
        const uint32_t rawOffset = Le32(*table, at + 20);
        // The loader refuses an image whose section data runs past the end of the file.
        if (rawSize != 0 && !file.Contains(rawOffset, rawSize)) {
            return std::nullopt;
        }
        // The extent is the virtual size capped by the raw size, or the raw size alone when the
        // virtual size is 0, so an RVA never maps to bytes past the section's raw data.
        h.sections.push_back({Le32(*table, at + 12),
                              virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize),
                              rawOffset});
    }
    return h;
}

std::optional<std::vector<DirectoryEntry>> ReadDirectory(const PeImage& image, uint64_t rva) {
    const auto head = image.ReadRva(rva, kDirectoryHeaderSize);
    if (!head) {
        return std::nullopt;
    }
    // Named and ID entries are counted together from the header's two 16-bit counts at bytes 12
    // and 14, and their 8-byte entries follow the 16-byte header.
    const uint64_t count = uint64_t{Le16(*head, 12)} + Le16(*head, 14);
    const auto raw = image.ReadRva(rva + kDirectoryHeaderSize, count * kDirectoryEntrySize);
    if (!raw) {
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        entries.push_back(
            {Le32(*raw, i * kDirectoryEntrySize), Le32(*raw, i * kDirectoryEntrySize + 4)});
    }
    return entries;
}

const DirectoryEntry* FindId(const std::vector<DirectoryEntry>& entries, uint32_t id) {
    for (const auto& e : entries) {
        if (e.name == id) { // an ID never has the high bit, a name always
            return &e;
        }
    }
    return nullptr;
}

bool IsSubdirectory(const DirectoryEntry* e) {
    return e != nullptr && (e->target & kHighBit) != 0;
}

// The resource tree has exactly three levels (type, name, language) and the walk takes one
// step per level, so a subdirectory that points back up cannot make it loop.
std::optional<std::vector<uint8_t>> FindVersionResource(const PeImage& image, uint32_t base) {
    const auto types = ReadDirectory(image, base);
    if (!types) {
        return std::nullopt;
    }
    const DirectoryEntry* type = FindId(*types, kRtVersion);
    // A missing type entry gives nullptr, which fails here just like an entry that leads to data
    // instead of a subdirectory.
    if (!IsSubdirectory(type)) {
        return std::nullopt;
    }
    // Subdirectory and data-entry offsets are relative to the start of the resource directory, not
    // RVAs of their own; the high bit is masked off first.
    const auto names = ReadDirectory(image, uint64_t{base} + (type->target & ~kHighBit));
    if (!names || names->empty()) {
        return std::nullopt;
    }
    // The ID 1 entry is preferred; without it the first entry of the name level is taken.
    const DirectoryEntry* name = FindId(*names, kVsVersionInfoId);
    if (name == nullptr) {
        name = &names->front();
    }
    if (!IsSubdirectory(name)) {
        return std::nullopt;
    }
    const auto languages = ReadDirectory(image, uint64_t{base} + (name->target & ~kHighBit));
    // The language level must hold a data entry, and only its first entry is used.
    if (!languages || languages->empty() || IsSubdirectory(&languages->front())) {
        return std::nullopt;
    }
    const auto data = image.ReadRva(uint64_t{base} + languages->front().target, kDataEntrySize);
    if (!data) {
        return std::nullopt;
    }
    // A data entry holds the block's RVA at byte 0 and its size at byte 4; a size under 92 cannot
    // hold the head with the fixed info.
    const uint32_t size = Le32(*data, 4);
    if (size < kVersionHeadSize) {
        return std::nullopt;
    }
    // Only the 92-byte head is read, but the whole declared size must lie within one section.
    const auto block = image.ReadRva(Le32(*data, 0), size, kVersionHeadSize);
    if (!block) {
        return std::nullopt;
    }
    const uint16_t blockLength = Le16(*block, 0);
    // The block's own length field must cover the head and must not exceed the size the data entry
    // declares.
    if (blockLength < kVersionHeadSize || blockLength > size) {
        return std::nullopt;
    }
    return block;
}

} // namespace

std::optional<FileVersionNumbers> ReadPeFileVersion(const BoundedReader& file) {
    const auto headers = ReadHeaders(file);
    if (!headers) {
        return std::nullopt;
    }
    const PeImage image(file, headers->sections);
    const auto block = FindVersionResource(image, headers->resourceRva);
    if (!block) {
        return std::nullopt;
    }
    const auto& b = *block;
    // Field 2 of the block is the value length; under 52 there is no full fixed file info after
    // the key.
    if (Le16(b, 2) < kFixedInfoSize) {
        return std::nullopt; // no fixed file information
    }
    for (size_t i = 0; i < kVersionKey.size(); ++i) {
        if (Le16(b, kKeyOffset + 2 * i) != kVersionKey[i]) {
            return std::nullopt;
        }
    }
    if (Le32(b, kFixedInfoOffset) != kFixedInfoSignature) {
        return std::nullopt;
    }
    // Bytes 8 and 12 of the fixed info hold the version's high and low halves; high 0x00010002 and
    // low 0x00030004 give 1.2.3 build 4.
    const uint32_t high = Le32(b, kFixedInfoOffset + 8);
    const uint32_t low = Le32(b, kFixedInfoOffset + 12);
    return FileVersionNumbers{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                              static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
}

} // namespace obnovnik
