// Conf_ostrel.exe: the editor of the connection table beside its own
// executable, as a Windows program.
#include "command_line.h"
#include "form1.h"
#include "monitor_window.h"
#include "operator_texts.h"
#include "string_grid.h"
#include "table_file.h"
#include "utf16_text.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

using namespace ostrel::configurator;

namespace {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(Utf8FromUtf16(wide[i]));
  if (wide != nullptr) LocalFree(wide);
  return args;
}

// A program without a console answers in a box, as ostrel.exe /install does.
int Answer(const std::string& text) {
  MessageBoxW(nullptr, Utf16FromUtf8(text).c_str(), Utf16FromUtf8(operator_texts::kCaption).c_str(),
              MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  const std::vector<std::string> args = Arguments();
  const auto command = ParseConfiguratorCommand(std::vector<std::string_view>(args.begin(), args.end()));
  if (command.request == ConfiguratorRequest::kHelp) return Answer(ConfiguratorHelpText());
  if (command.request == ConfiguratorRequest::kVersion) return Answer(ConfiguratorVersionText());

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  StringGrid::RegisterClass(instance);
  TForm1::RegisterClass(instance);
  MonitorWindow::RegisterClass(instance);

  TForm1 Form1(ostrel::TablePath());
  Form1.Show(show_command);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
