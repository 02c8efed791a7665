/*
 * Finds the FileVersion note in a little-endian ELF file of either class and returns its four
 * 16-bit numbers. ReadElfFileVersion checks the identification bytes and reads the header.
 * ElfNotes then searches the note entries of the program header table first, then those of the
 * section header table. Walk reads each note area, and FindNote scans it note by note. Every read
 * goes through the BoundedReader, and budget_ caps the note bytes read across all areas of one
 * search.
 */
#include "platform/elf_version.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace obnovnik {

namespace {

constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint32_t kPtNote = 4;
constexpr uint32_t kShtNote = 7;
constexpr uint16_t kPnXnum = 0xffff;

constexpr char kNoteName[] = "FileVersion"; // with its closing zero, as the note stores it
constexpr uint64_t kNoteHeaderSize = 12;
constexpr uint64_t kVersionSize = 8;

// Real note areas hold a few hundred bytes; these bounds keep a hostile file's work small.
constexpr uint64_t kMaxNoteArea = 64 * 1024;
constexpr uint64_t kNoteBudget = 1024 * 1024;

struct NoteArea {
    uint64_t offset;
    uint64_t size;
    uint64_t align;
};

// The fields of the ELF header and of its tables that the walk needs, 32- or 64-bit.
struct Layout {
    bool is64;
    // Reads an 8-byte field at at64 in 64-bit files, or a 4-byte field at at32 in 32-bit files.
    uint64_t Word(const std::vector<uint8_t>& b, size_t at32, size_t at64) const {
        return is64 ? Le64(b, at64) : Le32(b, at32);
    }
};

// Where a program header or a section header keeps its kind and the place of its bytes.
struct TableFields {
    uint64_t entry32, entry64;
    size_t kind;
    uint32_t noteKind;
    size_t offset32, offset64, size32, size64, align32, align64;
};
// The values are, in order: the minimum entry size for 32 and 64 bits, the kind offset, the note
// kind, then the offset, size and alignment field positions for each class. For example, a 64-bit
// program header keeps p_offset at 8, p_filesz at 32 and p_align at 48.
constexpr TableFields kProgramHeader{32, 56, 0, kPtNote, 4, 8, 16, 32, 28, 48};
constexpr TableFields kSectionHeader{40, 64, 4, kShtNote, 16, 24, 20, 32, 32, 48};

uint64_t AlignUp(uint64_t value, uint64_t align) {
    // The mask needs a power of two; Walk passes only 4 or 8. For example, AlignUp(13, 4) = 16.
    return (value + align - 1) & ~(align - 1);
}

std::optional<FileVersionNumbers> FindNote(const std::vector<uint8_t>& area, uint64_t align) {
    uint64_t at = 0;
    // Written as a subtraction so the test cannot overflow; the min at the end of the loop keeps
    // at within area.size().
    while (kNoteHeaderSize <= area.size() - at) {
        // Each note holds a name size, a descriptor size and a type word, then the padded name and
        // the descriptor; only the name is compared, never the type.
        const uint64_t nameSize = Le32(area, at);
        const uint64_t descSize = Le32(area, at + 4);
        const uint64_t nameAt = at + kNoteHeaderSize;
        // For this note, nameAt is 12 and the name size is 12 (with its zero), so the descriptor
        // sits at AlignUp(24, 4) = 24 and 8 version bytes end at 32. The sizes are 32-bit and the
        // area at most 64 KiB, so these sums cannot wrap.
        const uint64_t descAt = AlignUp(nameAt + nameSize, align);
        const uint64_t end = descAt + descSize;
        if (end > area.size()) {
            return std::nullopt;
        }
        if (nameSize == sizeof kNoteName && descSize >= kVersionSize &&
            std::memcmp(area.data() + nameAt, kNoteName, sizeof kNoteName) == 0) {
            return FileVersionNumbers{Le16(area, descAt), Le16(area, descAt + 2),
                                      Le16(area, descAt + 4), Le16(area, descAt + 6)};
        }
        at = std::min<uint64_t>(AlignUp(end, align), area.size());
    }
    return std::nullopt;
}

class ElfNotes {
public:
    ElfNotes(const BoundedReader& file, Layout layout) : file_(file), layout_(layout) {}

    std::optional<FileVersionNumbers> Search(const std::vector<uint8_t>& header) {
        const uint64_t phOffset = layout_.Word(header, 28, 32);
        const uint64_t shOffset = layout_.Word(header, 32, 40);
        // e_phentsize sits at offset 54 in 64-bit headers and 42 in 32-bit ones, followed by
        // e_phnum, e_shentsize and e_shnum at 2-byte steps.
        const size_t sizes = layout_.is64 ? 54 : 42;
        const uint64_t phEntrySize = Le16(header, sizes);
        uint64_t phCount = Le16(header, sizes + 2);
        const uint64_t shEntrySize = Le16(header, sizes + 4);
        uint64_t shCount = Le16(header, sizes + 6);

        // Counts too large for the header live in the first section header.
        if (shCount == 0 || phCount == kPnXnum) {
            const auto first = ReadTable(shOffset, 1, shEntrySize, kSectionHeader);
            if (shCount == 0) {
                // The sh_size field of section 0 holds the real section count.
                shCount = first ? layout_.Word(*first, 20, 32) : 0;
            }
            if (phCount == kPnXnum) {
                // The sh_info field of section 0 holds the real program header count.
                phCount = first ? Le32(*first, layout_.is64 ? 44 : 28) : 0;
            }
        }
        // Programs keep their notes in segments; objects and some tools only in sections.
        if (auto found = SearchTable(phOffset, phCount, phEntrySize, kProgramHeader)) {
            return found;
        }
        return SearchTable(shOffset, shCount, shEntrySize, kSectionHeader);
    }

private:
    // A header table, read whole when it lies inside the file.
    std::optional<std::vector<uint8_t>> ReadTable(uint64_t offset, uint64_t count,
                                                  uint64_t entrySize,
                                                  const TableFields& fields) const {
        const uint64_t minEntrySize = layout_.is64 ? fields.entry64 : fields.entry32;
        // Offset 0 means the table is absent. The entry-size test comes first, so the division
        // never sees zero. Dividing instead of multiplying keeps count * entrySize within the file
        // size without overflow; for example, 70000 entries of 56 bytes need a file of at least
        // 3920000 bytes.
        if (offset == 0 || count == 0 || entrySize < minEntrySize ||
            count > file_.Size() / entrySize) {
            return std::nullopt;
        }
        // A table larger than kDefaultMaxLength still comes back empty from Read.
        return file_.Read(offset, count * entrySize);
    }

    std::optional<FileVersionNumbers> SearchTable(uint64_t offset, uint64_t count,
                                                  uint64_t entrySize, const TableFields& f) {
        const auto table = ReadTable(offset, count, entrySize, f);
        if (!table) {
            return std::nullopt;
        }
        for (uint64_t i = 0; i < count; ++i) {
            // Stays inside the table, which ReadTable read as exactly count * entrySize bytes.
            const size_t at = i * entrySize;
            if (Le32(*table, at + f.kind) != f.noteKind) {
                continue;
            }
            const NoteArea area{layout_.Word(*table, at + f.offset32, at + f.offset64),
                                layout_.Word(*table, at + f.size32, at + f.size64),
                                layout_.Word(*table, at + f.align32, at + f.align64)};
            if (auto found = Walk(area)) {
                return found;
            }
        }
        return std::nullopt;
    }

    std::optional<FileVersionNumbers> Walk(const NoteArea& area) {
        // Contains checks the declared size, so an area that reaches past the file is skipped
        // whole, even though only a clipped part of it would be read.
        if (budget_ == 0 || !file_.Contains(area.offset, area.size)) {
            return std::nullopt;
        }
        // Only the first 64 KiB of an area is searched, and never more than the budget left. For
        // example, with 10 KiB left, a 20 KiB area is read as 10 KiB and budget_ drops to zero,
        // which ends every later walk.
        const uint64_t length = std::min({area.size, kMaxNoteArea, budget_});
        budget_ -= length;
        const auto bytes = file_.Read(area.offset, length);
        if (!bytes) {
            return std::nullopt;
        }
        // Notes are padded to 4 bytes, or to 8 in areas aligned so (GNU properties).
        return FindNote(*bytes, area.align == 8 ? 8 : 4);
    }

    const BoundedReader& file_;
    Layout layout_;
    uint64_t budget_ = kNoteBudget;
};

} // namespace

std::optional<FileVersionNumbers> ReadElfFileVersion(const BoundedReader& file) {
    const auto ident = file.Read(0, 16);
    // Byte 5 is the data encoding and byte 4 the class; files in any other encoding are not
    // searched.
    if (!ident || (*ident)[5] != kLittleEndian) {
        return std::nullopt;
    }
    const uint8_t elfClass = (*ident)[4];
    if (elfClass != kClass32 && elfClass != kClass64) {
        return std::nullopt;
    }
    const Layout layout{elfClass == kClass64};
    // 64 and 52 bytes are the ELF header sizes of the two classes.
    const auto header = file.Read(0, layout.is64 ? 64 : 52);
    if (!header) {
        return std::nullopt;
    }
    ElfNotes notes(file, layout);
    return notes.Search(*header);
}

} // namespace obnovnik
