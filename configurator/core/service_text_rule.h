// How the running service on this system carries table text that is not
// UTF-8 in its status: as it stands, each bad byte as U+FFFD (Linux, whose
// service passes the table's bytes on), or read in the system's ANSI code
// page (Windows, whose service reads its table so; the configurator's
// legacy code page there). One implementation per platform.
#pragma once

namespace ostrel::configurator {

bool ServiceReadsLegacyText();

}  // namespace ostrel::configurator
