#include "platform/fileversion.h"

#include "platform/bounded_reader.h"
#include "platform/little_endian.h"

#include <optional>

namespace obnovnik {

namespace {

constexpr uint16_t kEtExec = 2;
constexpr uint16_t kEtDyn = 3; // position-independent programs

// What tells one machine's programs from another's: class, byte order and machine.
struct ElfKind {
    uint8_t elfClass;
    uint8_t byteOrder;
    uint16_t machine;
    uint16_t type;
};

std::optional<ElfKind> ReadElfKind(const std::string& path) {
    const auto file = BoundedReader::Open(path);
    if (!file) {
        return std::nullopt;
    }
    const auto header = file->Read(0, 20);
    if (!header) {
        return std::nullopt;
    }
    const auto& h = *header;
    if (h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[5] != 1) {
        return std::nullopt; // big-endian files are no program of a machine this runs on
    }
    return ElfKind{h[4], h[5], Le16(h, 18), Le16(h, 16)};
}

bool IsElf(const std::string& path) {
    const auto file = BoundedReader::Open(path);
    const auto magic = file ? file->Read(0, 4) : std::nullopt;
    return magic && (*magic)[0] == 0x7f && (*magic)[1] == 'E' && (*magic)[2] == 'L' &&
           (*magic)[3] == 'F';
}

} // namespace

bool RunsHere(const std::string& path) {
    // The running program is of this machine's type by definition, whatever the machine is.
    static const std::optional<ElfKind> self = ReadElfKind("/proc/self/exe");
    const auto kind = ReadElfKind(path);
    if (!self || !kind || (kind->type != kEtExec && kind->type != kEtDyn)) {
        return false;
    }
    return kind->elfClass == self->elfClass && kind->byteOrder == self->byteOrder &&
           kind->machine == self->machine;
}

bool MayReplaceProgram(const std::string& installed, const std::string& offered) {
    return !IsElf(installed) || RunsHere(offered);
}

} // namespace obnovnik
