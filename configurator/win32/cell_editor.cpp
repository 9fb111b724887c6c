#include "cell_editor.h"

#include "base_window.h"

#include <commctrl.h>

namespace ostrel::configurator {

namespace {

// Text starts this far inside its cell, as the grid draws it.
constexpr int kTextInset = 2;

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

void CellEditor::Create(HWND grid) {
  edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, grid,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(edit_, EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void CellEditor::SetFont(HFONT font) { SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

void CellEditor::Show(const std::wstring& text) {
  updating_ = true;
  SetWindowTextW(edit_, text.c_str());
  updating_ = false;
}

void CellEditor::Open(CellPos cell, const std::wstring& text) {
  cell_ = cell;
  original_ = text_ = text;
  Show(text);
  SendMessageW(edit_, EM_SETSEL, 0, -1);
}

void CellEditor::Place(const RECT& rect) {
  SetWindowPos(edit_, HWND_TOP, rect.left + kTextInset, rect.top + kTextInset, rect.right - rect.left - kTextInset,
               rect.bottom - rect.top - kTextInset, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void CellEditor::Close() {
  cell_.reset();
  if (Visible()) {
    const bool had_focus = GetFocus() == edit_;
    ShowWindow(edit_, SW_HIDE);
    if (had_focus) SetFocus(GetParent(edit_));
  }
}

void CellEditor::CellTextChanged(const std::wstring& text) {
  if (!cell_ || text == text_) return;
  text_ = text;
  updating_ = true;
  SetWindowTextW(edit_, text.c_str());
  SendMessageW(edit_, EM_SETSEL, text.size(), text.size());
  updating_ = false;
}

void CellEditor::Notified(WORD code) {
  if (code != EN_CHANGE || updating_ || !cell_) return;
  const std::wstring after = WindowText(edit_);
  const std::wstring kept = listener_.EditorTextChanged(*cell_, text_, after);
  if (kept != after) {
    updating_ = true;
    SetWindowTextW(edit_, kept.c_str());
    if (kept == text_) {
      SendMessageW(edit_, EM_SETSEL, LOWORD(selection_), HIWORD(selection_));
    } else {
      SendMessageW(edit_, EM_SETSEL, kept.size(), kept.size());
    }
    updating_ = false;
  }
  text_ = kept;
}

bool CellEditor::Key(WPARAM key) {
  if (key == VK_ESCAPE && cell_) {
    const std::wstring text = listener_.EditorCancelled(*cell_, original_);
    Show(text);
    text_ = text;
    SendMessageW(edit_, EM_SETSEL, 0, -1);
    return true;
  }
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END) {
    // Inside the text these keys move the caret; at its ends they move on.
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const DWORD length = static_cast<DWORD>(GetWindowTextLengthW(edit_));
    const bool at_start = start == 0 && end == 0;
    const bool at_end = start == length && end == length;
    if ((key == VK_LEFT && !at_start) || (key == VK_RIGHT && !at_end)) return false;
    if ((key == VK_HOME || key == VK_END) && GetKeyState(VK_CONTROL) >= 0) return false;
  }
  return listener_.EditorLeavingKey(key);
}

LRESULT CALLBACK CellEditor::EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR data) {
  auto* editor = reinterpret_cast<CellEditor*>(data);
  return Guarded(edit, [&] { return editor->HandleEdit(edit, message, wparam, lparam); });
}

LRESULT CellEditor::HandleEdit(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONUP: {
      // The editor covers its cell, so a click on that cell lands here; the
      // listener hears of it as of any click (it may open a picker).
      const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
      if (cell_) listener_.EditorClicked(*cell_);
      return result;
    }
    case WM_KEYDOWN:
      if (Key(wparam)) return 0;
      [[fallthrough]];
    case WM_CHAR:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_REPLACESEL:
      // Tab, Enter and Escape are keys, not text; the edit box would only beep.
      if (message == WM_CHAR && (wparam == L'\t' || wparam == L'\r' || wparam == 0x1b)) return 0;
      if (!updating_) selection_ = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, EditProc, 0);
      break;
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

}  // namespace ostrel::configurator
