// Text as the platform wants it: the narrow encoding of its log files and the
// locale's date and time formats. One implementation per platform.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel::platform {

// UTF-8 in, the platform's native narrow encoding out.
std::string ToNativeNarrow(std::string_view utf8);

// The platform's native narrow encoding in, UTF-8 out: a log line's text as
// the control channel gives it.
std::string NativeNarrowToUtf8(std::string_view native);

// Text of the table or of the system that may be UTF-8 already or in the
// native narrow encoding (Windows-1251 on a Russian Windows), as UTF-8: the
// control channel carries UTF-8 alone.
std::string ToUtf8(std::string_view text);

// The system's text for an error, in UTF-8 like every text of the service.
std::string ErrorText(const std::error_code& ec);

// Whether ec says that another program holds the file or device open (a
// sharing violation, a lock, a device busy).
bool HeldElsewhere(const std::error_code& ec);

std::tm LocalTime(std::time_t seconds);
std::string ShortDateText(const std::tm& local);
std::string LongTimeText(const std::tm& local);

}  // namespace ostrel::platform
