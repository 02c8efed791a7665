// The settings file (a registry export, UTF-8 or UTF-16LE): parsing, reading the program's
// values, and a change written back, which must read again as it was written.
#include "platform/registry_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace obnovnik;

namespace {

constexpr const char* kUpgrade = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegistryFile file;
    try {
        file = RegistryFile::Parse(bytes, "registry.reg");
    } catch (const ERegistryMalformed&) {
        return 0; // reported to the user, and the file is never overwritten
    }
    file.ReadString(kUpgrade, "PotDoPrograma");
    file.ReadDword(kUpgrade, "CopyTime");
    file.ReadString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo",
                    "STREZNIK");
    file.WriteString(kUpgrade, "PotDoTempa", "/opt/kestrom/Upgrade \"nova\"\\");
    file.WriteDword(kUpgrade, "CopyTime", 10);
    const std::string written = file.Serialize();
    try {
        const RegistryFile again = RegistryFile::Parse(written, "registry.reg");
        if (again.ReadString(kUpgrade, "PotDoTempa") != "/opt/kestrom/Upgrade \"nova\"\\" ||
            again.ReadDword(kUpgrade, "CopyTime") != 10u) {
            std::fprintf(stderr, "a written value reads back otherwise\n");
            std::abort();
        }
    } catch (const ERegistryMalformed& e) {
        // The next start would refuse the file the program has just written.
        std::fprintf(stderr, "the written file does not parse: %s\n", e.what());
        std::abort();
    }
    return 0;
}
