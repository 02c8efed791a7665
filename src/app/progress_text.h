#pragma once

#include <QLocale>

#include <chrono>
#include <cstdint>
#include <string>

namespace obnovnik {

// The status line's text for the archive control's progress in one operation.
std::string ZipProgressText(int operation, const std::string& fileName, int percent);

// The status line's text for a transfer: kilobytes so far and the rate over the whole seconds
// since the transfer started, both with one decimal in the locale's separators.
std::string TransferProgressText(const QLocale& locale, int64_t bytes,
                                 std::chrono::steady_clock::duration elapsed);

// The status line's text for the mail client's progress: the share sent and the kilobytes so far,
// one decimal in the locale's separators.
std::string MailProgressText(const QLocale& locale, int percent, int64_t bytes);

} // namespace obnovnik
