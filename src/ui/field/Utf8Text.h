#pragma once

#include <QString>

#include <string>

namespace tallvex::ui::field {

// Qt text to and from the UTF-8 strings of the timecode model.
inline std::string toUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

inline QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tallvex::ui::field
