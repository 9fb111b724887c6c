// A configurator started with administrator rights (through pkexec, or sudo
// -E, which keeps the caller's environment) must not let the caller choose
// code for it to load. The toolkit reads plugin folders, styles and more
// from the environment, so only what a window on the caller's desktop needs
// is kept. One implementation per platform.
#pragma once

#include <string_view>

namespace ostrel::configurator {

// Whether the program runs with rights beyond its caller's: as root, or
// started through pkexec.
bool RunsPrivileged();

// Removes every environment variable that IsAllowedInPrivilegedStart refuses.
// Call before the toolkit starts, while no other thread runs.
void KeepOnlyAllowedEnvironment();

// The display and the locale: DISPLAY, XAUTHORITY, WAYLAND_DISPLAY,
// XDG_RUNTIME_DIR, LANG, LC_*, and QT_QPA_PLATFORM only when it names one of
// the toolkit's own platforms (xcb, wayland, offscreen).
bool IsAllowedInPrivilegedStart(std::string_view name, std::string_view value);

}  // namespace ostrel::configurator
