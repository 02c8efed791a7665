// An update's Build.TXT: its settings read, and its check value compared as the database
// upgrade compares it before it runs the upgrade tool.
#include "app/build_description.h"
#include "app/stdproc.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const TBuildDescription build = ParseBuildDescription(bytes);
    const std::string newBuild = build.BuildNo.value_or("0");
    try {
        // The check value of the Build.TXT check, with the build number's key.
        EncryptHex(build.Create + FixLengthStrL(newBuild, 4, ' ', true) + build.Version, 9461);
    } catch (const std::exception&) {
        // A text the Windows program could not have enciphered has no valid check value.
    }
    StrToIntSafe(newBuild);
    return 0;
}
