// The update server's reply and the update list in it: the reply accepted or shown as the
// refusal, and every line's fields checked as the download and the program copy take them.
#include "app/update_list.h"
#include "app/stdproc.h"
#include "app/update_reply.h"
#include "db/odbctext.h"
#include "platform/windows_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> list = AcceptedUpdateList(reply);
    if (!list) {
        ReplyText(reply);
        return 0;
    }
    for (const std::string_view line : TextLines(*list)) {
        const std::string name = UpdateListField(line, 0);
        const std::string fileName = UpdateListField(line, 1);
        const std::string folder = UpdateListField(line, 2);
        const std::string archive = UpdateListField(line, 3);
        WindowsTextToUtf8(name);
        WindowsTextToUtf8(folder + archive);
        if (IsBareFileName(fileName) && IsBareFileName(archive)) {
            StrToIntSafe(std::to_string(EntryBuild(archive)));
        }
        SameAsciiText(name, "Bazovnik");
    }
    return 0;
}
