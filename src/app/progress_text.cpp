/*
 * Builds the Slovenian status-line texts for archive, transfer and mail progress; the two
 * byte-count texts format kilobytes through Decimal with the caller's locale, while the archive
 * text uses plain integers.
 */
#include "app/progress_text.h"

#include "zip/mhzip.h"

#include <cmath>

namespace obnovnik {

namespace {

std::string Decimal(const QLocale& locale, double value) {
    // One digit after the point with the locale's separator: 1536 bytes give 1.5, or 1,5 in a
    // locale with a decimal comma.
    return locale.toString(value, 'f', 1).toStdString();
}

} // namespace

std::string ZipProgressText(int operation, const std::string& fileName, int percent) {
    std::string prefix;
    switch (operation) {
    case kZipActionPack:
        prefix = "Pak.datoteke: ";
        break;
    case kZipActionUnpack:
        prefix = "Odpak.datoteke: ";
        break;
    case kZipActionTest:
        prefix = "Preverja.datoteke: ";
        break;
    default:
        // An operation with no known prefix still shows its number, so 7 gives "Datoteka(Op.7): ".
        prefix = "Datoteka(Op." + std::to_string(operation) + "): ";
        break;
    }
    return prefix + fileName + ", " + std::to_string(percent) + "%.";
}

std::string TransferProgressText(const QLocale& locale, int64_t bytes,
                                 std::chrono::steady_clock::duration elapsed) {
    // For example, 3072 bytes after 1.6 s give 3.0 kilobytes and 2 whole seconds, so 1.5 Kb/s.
    const double kilobytes = static_cast<double>(bytes) / 1024.0;
    // Under half a second rounds to no whole second: no rate yet rather than a division by 0.
    const auto seconds = std::lround(std::chrono::duration<double>(elapsed).count());
    const double rate = seconds > 0 ? kilobytes / static_cast<double>(seconds) : 0.0;
    return "Prenos podatkov: " + Decimal(locale, kilobytes) + " Kb (" + Decimal(locale, rate) +
           " Kb/s)";
}

std::string MailProgressText(const QLocale& locale, int percent, int64_t bytes) {
    return "Prenos podatkov: " + std::to_string(percent) + "%, " +
           Decimal(locale, static_cast<double>(bytes) / 1024.0) + " Kb.";
}

} // namespace obnovnik
