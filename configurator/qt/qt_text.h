// The core's UTF-8 text and Qt's strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ostrel::configurator {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToUtf8(const QString& text) { return text.toStdString(); }

}  // namespace ostrel::configurator
