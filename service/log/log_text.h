// A log message as its file will hold it. The service's own texts are UTF-8
// and go out in the platform's narrow encoding; bytes taken from the table (a
// port name) go out as they stand, since the table is written in that
// encoding already, or in whatever the operator typed.
#pragma once

#include "platform/native_text.h"

#include <string>
#include <string_view>

namespace ostrel {

// Bytes logged as they stand: a field of the table, or text that is in the
// narrow encoding already.
struct Verbatim {
  std::string_view bytes;
};

class LogText {
 public:
  LogText() = default;
  LogText(std::string_view own) : native_(platform::ToNativeNarrow(own)) {}
  LogText(const std::string& own) : LogText(std::string_view(own)) {}
  LogText(const char* own) : LogText(std::string_view(own)) {}

  LogText& operator+=(std::string_view own) {
    native_ += platform::ToNativeNarrow(own);
    return *this;
  }
  LogText& operator+=(Verbatim verbatim) {
    native_ += verbatim.bytes;
    return *this;
  }
  friend LogText operator+(LogText text, const LogText& more) {
    text.native_ += more.native_;
    return text;
  }
  template <typename Text>
  friend LogText operator+(LogText text, const Text& more) {
    text += more;
    return text;
  }

  const std::string& Native() const { return native_; }

 private:
  std::string native_;
};

}  // namespace ostrel
