// The pictures of the toolbar buttons and of the program, drawn here so that
// the program carries no image files.
#pragma once

#include <QIcon>

namespace ostrel::configurator {

QIcon AddRowIcon();
QIcon DeleteRowIcon();
QIcon SaveIcon();
QIcon ApplyIcon();
QIcon MonitorIcon();
QIcon ProgramIcon();

}  // namespace ostrel::configurator
