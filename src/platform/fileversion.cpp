/*
 * Picks the parser by the first four bytes, "MZ" for PE and 0x7f "ELF" for ELF, and turns its four
 * numbers into the version and build texts, with "0" and false for anything it cannot read.
 */
#include "platform/fileversion.h"

#include "platform/bounded_reader.h"
#include "platform/elf_version.h"
#include "platform/pe_version.h"

#include <optional>
#include <stdexcept>

namespace obnovnik {

namespace {

std::optional<FileVersionNumbers> ReadNumbers(const BoundedReader& file) {
    const auto magic = file.Read(0, 4);
    if (!magic) {
        return std::nullopt;
    }
    const auto& m = *magic;
    if (m[0] == 'M' && m[1] == 'Z') {
        return ReadPeFileVersion(file);
    }
    if (m[0] == 0x7f && m[1] == 'E' && m[2] == 'L' && m[3] == 'F') {
        return ReadElfFileVersion(file);
    }
    return std::nullopt;
}

} // namespace

bool ReadFileVersion(const std::string& path, std::string& version, std::string& build) {
    version = "0";
    build = "0";
    const auto file = BoundedReader::Open(path);
    if (!file) {
        return false;
    }
    std::optional<FileVersionNumbers> numbers;
    // Le16 and Le32 use vector::at, so a field lying past the bytes that were read throws
    // out_of_range instead of reading beyond them.
    try {
        numbers = ReadNumbers(*file);
    } catch (const std::out_of_range&) {
        // A field check missed by the walk: the file is damaged, not the program.
        return false;
    }
    if (!numbers) {
        return false;
    }
    // The numbers 1, 2, 3 and 45 give version "1.2.3" and build "45"; on every earlier return both
    // stay "0".
    version = std::to_string(numbers->major) + "." + std::to_string(numbers->minor) + "." +
              std::to_string(numbers->release);
    build = std::to_string(numbers->build);
    return true;
}

} // namespace obnovnik
