/*
 * Turns an update's Build.TXT into a TBuildDescription. ReadBuildDescription reads at most the
 * first 64 KiB of the file and hands them to ParseBuildDescription. ParseBuildDescription converts
 * the Windows text to UTF-8, splits it into lines and looks up each setting through Value.
 * ChkNumber is read only after Create passes IsCalendarDate.
 */
#include "app/build_description.h"

#include "app/stdproc.h"
#include "db/odbctext.h"
#include "platform/existing_name.h"
#include "platform/file_rewrite.h"
#include "platform/windows_text.h"

#include <chrono>
#include <vector>

namespace obnovnik {

namespace {

// A build description is a few short lines; anything past this is not one.
constexpr size_t kMaxBuildFileBytes = 64 * 1024;

// Takes the text after the first '=' of the first line whose name matches regardless of case, so
// "version=7.1" gives "7.1"; no match gives an empty string, just as an empty value does.
std::string Value(const std::vector<std::string_view>& lines, std::string_view name) {
    for (std::string_view line : lines) {
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos && SameAsciiText(line.substr(0, equals), name)) {
            return std::string(line.substr(equals + 1));
        }
    }
    return {};
}

// The position is 1-based; a first of 0 wraps round to a huge index and, like a start past the
// end, gives an empty view, while substr trims a count that runs past the end.
std::string_view Characters(std::string_view text, size_t first, size_t count) {
    return first - 1 < text.size() ? text.substr(first - 1, count) : std::string_view{};
}

bool IsCalendarDate(std::string_view create) {
    // The separators at characters 3 and 6 are not checked.
    const int day = StrToIntSafe(Characters(create, 1, 2));
    const int month = StrToIntSafe(Characters(create, 4, 2));
    const int year = StrToIntSafe(Characters(create, 7, 4));
    // The range check comes first because the chrono types accept any value; ok() then rejects
    // days past the end of their month, such as day 31 of month 4 or day 29 of month 2 in a
    // non-leap year.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    return std::chrono::year_month_day{std::chrono::year{year},
                                       std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

} // namespace

TBuildDescription ParseBuildDescription(std::string_view bytes) {
    const std::string text = WindowsTextToUtf8(bytes);
    const std::vector<std::string_view> lines = TextLines(text);
    TBuildDescription build;
    build.Version = Value(lines, "Version");
    build.BuildNo = Value(lines, "BuildNo");
    build.Create = Value(lines, "Create");
    // A Create that is no date leaves ChkNumber empty.
    if (!IsCalendarDate(build.Create)) {
        return build;
    }
    build.ChkNumber = Value(lines, "ChkNumber");
    return build;
}

TBuildDescription ReadBuildDescription(const std::string& updateFolder) {
    std::string bytes;
    try {
        // Any std::exception from finding or reading the file gives an empty description.
        bytes = ReadFileHead(ExistingName(updateFolder, "Build.TXT"), kMaxBuildFileBytes);
    } catch (const std::exception&) {
        return {};
    }
    return ParseBuildDescription(bytes);
}

} // namespace obnovnik
