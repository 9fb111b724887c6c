// Draws the configurator's window with the table given into a PNG file:
//   configurator_screenshot <table file> <png file>
#include "form1.h"
#include "message_box_prompts.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <table file> <png file>\n", argv[0]);
    return 2;
  }
  ostrel::configurator::TForm1 form(argv[1], std::make_unique<ostrel::configurator::MessageBoxPrompts>());
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  // The table loads once the window is on the screen.
  QTest::qWait(100);
  return form.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
