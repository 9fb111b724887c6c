#include "message_box_prompts.h"

#include "operator_texts.h"
#include "utf16_text.h"

namespace ostrel::configurator {

int MessageBoxPrompts::Show(const std::string& text, UINT style) {
  return MessageBoxW(owner_, Utf16FromUtf8(text).c_str(), Utf16FromUtf8(operator_texts::kCaption).c_str(), style);
}

void MessageBoxPrompts::ReportFailure(const std::string& message) { Show(message, MB_OK | MB_ICONERROR); }

void MessageBoxPrompts::ReportWarnings(const std::string& message) { Show(message, MB_OK | MB_ICONWARNING); }

// No is the default button, and closing the box answers No as well.
bool MessageBoxPrompts::Confirm(const std::string& question) {
  return Show(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

OperatorPrompts::CloseChoice MessageBoxPrompts::AskSaveBeforeClose() {
  switch (Show(std::string(operator_texts::kSaveBeforeClose), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      return CloseChoice::kSave;
    case IDNO:
      return CloseChoice::kDiscard;
    default:
      return CloseChoice::kCancel;
  }
}

}  // namespace ostrel::configurator
