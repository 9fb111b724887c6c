// Conf_ostrel.exe: the editor of the connection table beside its own
// executable, as a Windows program.
#include "form1.h"
#include "string_grid.h"
#include "table_file.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  StringGrid::RegisterClass(instance);
  TForm1::RegisterClass(instance);

  TForm1 Form1(ostrel::TablePath());
  Form1.Show(show_command);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
