/*
 * Helpers for the update list. They pick a ';'-separated field from a line, check that a name from
 * the list is a plain file name, read the build out of an archive name, word the download's
 * failure, and decide which entries are already installed.
 */
#include "app/update_list.h"

#include "app/stdproc.h"
#include "platform/windows_text.h"

namespace obnovnik {

std::string UpdateListField(std::string_view line, size_t index) {
    size_t begin = 0;
    for (size_t i = 0; i < index; ++i) {
        // Each pass moves past one more ';'. For "a;b;c" and index 2, begin ends at 4, and the
        // field runs to the next ';' or, when there is none, to the line's end.
        begin = line.find(';', begin);
        if (begin == std::string_view::npos) {
            return {};
        }
        ++begin;
    }
    return std::string(line.substr(begin, line.find(';', begin) - begin));
}

bool IsBareFileName(std::string_view name) {
    return !name.empty() && name != "." && name.find("..") == std::string_view::npos &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

int EntryBuild(std::string_view archiveName) {
    const size_t dash = archiveName.find('-');
    const size_t dot = archiveName.find('.');
    // For example, "prog-1234.zip" gives 1234, while "prog.v2-1" gives 0 because its '.' comes
    // before the '-'.
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash) {
        return 0;
    }
    return StrToIntSafe(archiveName.substr(dash + 1, dot - dash - 1));
}

std::string NotFetchedText(const std::string& folder, const std::string& archive,
                           const std::string& ftpHost) {
    return "Datoteke:'" + WindowsTextToUtf8(folder + archive) + "' ni na FTP strežniku:'" +
           ftpHost + "' ali pa prenos ni mogoč.";
}

bool EntryNotNewer(bool versionCheck, int entryBuild, std::string_view installedBuild) {
    // An entry whose archive carries no build (0) is never skipped.
    return versionCheck && entryBuild != 0 && StrToIntSafe(installedBuild) >= entryBuild;
}

} // namespace obnovnik
