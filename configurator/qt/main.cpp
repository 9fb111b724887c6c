// Conf_ostrel: the editor of the connection table beside its own executable.
#include "form1.h"
#include "message_box_prompts.h"
#include "table_file.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TForm1 Form1(ostrel::TablePath(), std::make_unique<MessageBoxPrompts>());
  Form1.show();
  return application.exec();
}
