#include "serial_ports.h"

#include "utf16_text.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace ostrel::configurator {

namespace {

// COM2 before COM10: by the number after the letters, then by the name.
bool PortOrder(const std::wstring& a, const std::wstring& b) {
  auto number = [](const std::wstring& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::iswdigit(name[digits - 1])) --digits;
    return std::make_pair(name.substr(0, digits), digits < name.size() ? std::stoul(name.substr(digits)) : 0ul);
  };
  return number(a) < number(b) || (number(a) == number(b) && a < b);
}

}  // namespace

std::vector<std::string> SerialDevicesPresent() {
  // Every serial port driver that is running lists its port here: the
  // value's data is the port's name.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[256];
    DWORD value_name_length = ARRAYSIZE(value_name);
    wchar_t data[256] = {};
    DWORD data_size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, value_name, &value_name_length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    std::wstring name(data, data_size / sizeof(wchar_t));
    while (!name.empty() && name.back() == L'\0') name.pop_back();
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  RegCloseKey(key);
  std::sort(names.begin(), names.end(), PortOrder);
  std::vector<std::string> ports;
  for (const std::wstring& name : names) ports.push_back(Utf8FromUtf16(name));
  return ports;
}

}  // namespace ostrel::configurator
