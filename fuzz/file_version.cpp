// The file version of a PE (version resource) or ELF (FileVersion note) file, and whether it
// is a program of this machine, as the update steps read them from files they are sent.
#include "memory_file.h"
#include "platform/fileversion.h"

#include <cstdint>
#include <string>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::MemoryFile file(data, size);
    std::string version = "0";
    std::string build = "0";
    ReadFileVersion(file.Path(), version, build);
    RunsHere(file.Path());
    return 0;
}
