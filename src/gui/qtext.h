/*
 * Converts between TMain's UTF-8 std::string texts and QString, passing the byte length so
 * embedded nulls are kept.
 */
#pragma once

#include <QString>

#include <string>

namespace obnovnik {

// TMain's texts are UTF-8.
inline QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) {
    return text.toStdString();
}

} // namespace obnovnik
