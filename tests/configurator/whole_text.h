// What a label of the window says in full: its tip when its text is cut off.
#pragma once

#include <QLabel>
#include <QString>

namespace ostrel::test {

using namespace configurator;

inline QString WholeText(const QLabel* label) { return label->toolTip().isEmpty() ? label->text() : label->toolTip(); }

}  // namespace ostrel::test
