#include "cell_picker.h"

#include "base_window.h"

#include <commctrl.h>

#include <algorithm>

namespace ostrel::configurator {

namespace {

// Items the open list shows before it scrolls.
constexpr int kVisibleItems = 12;

// Posted to the field: an item of a list-only picker chosen, its index in wparam.
constexpr UINT kItemChosenLater = WM_APP + 1;

}  // namespace

void CellPicker::Create(HWND parent) {
  combo_ = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                           0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                           GetModuleHandleW(nullptr), nullptr);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(combo_, &info);
  field_ = info.hwndItem;
  SetWindowSubclass(field_, FieldProc, 0, reinterpret_cast<DWORD_PTR>(this));
  // A list-only picker's field says what the list is for and takes no text.
  if (list_only_) SendMessageW(field_, EM_SETREADONLY, TRUE, 0);
}

void CellPicker::SetFont(HFONT font) { SendMessageW(combo_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

std::wstring CellPicker::Text() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(combo_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(combo_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void CellPicker::FitListWidth(const std::vector<std::wstring>& items) {
  HDC dc = GetDC(combo_);
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo_, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (const std::wstring& item : items) {
    SIZE size{};
    GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
    widest = std::max<int>(widest, size.cx);
  }
  SelectObject(dc, old_font);
  ReleaseDC(combo_, dc);
  // The item's margins, the list's frame and a scroll bar beside the text.
  const int beside = 8 + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
  SendMessageW(combo_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + beside), 0);
}

void CellPicker::Open(const std::vector<std::wstring>& items, const std::wstring& text, const RECT& field,
                      bool focus) {
  updating_ = true;
  SendMessageW(combo_, CB_SHOWDROPDOWN, FALSE, 0);
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  for (const std::wstring& item : items) SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  // A short list of choices shows whole; a long one scrolls.
  const int visible = list_only_ ? static_cast<int>(items.size()) : kVisibleItems;
  SendMessageW(combo_, CB_SETMINVISIBLE, static_cast<WPARAM>(std::max(visible, 1)), 0);
  FitListWidth(items);
  const LRESULT found =
      SendMessageW(combo_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  // The exact text only: a search that ignores case would pick "сом-порт"'s
  // look-alike and show another text than the cell's.
  const bool same = found != CB_ERR && [&] {
    const auto length = SendMessageW(combo_, CB_GETLBTEXTLEN, static_cast<WPARAM>(found), 0);
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(combo_, CB_GETLBTEXT, static_cast<WPARAM>(found), reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<std::size_t>(length));
    return item == text;
  }();
  SendMessageW(combo_, CB_SETCURSEL, same ? static_cast<WPARAM>(found) : static_cast<WPARAM>(-1), 0);
  SetWindowTextW(combo_, text.c_str());
  text_ = text;
  // A drop-down combo box's window height is its open list's; the closed
  // field is as high as its item height makes it, so that height is what
  // fits the field to the cell.
  const int height = field.bottom - field.top;
  SetWindowPos(combo_, HWND_TOP, field.left, field.top, field.right - field.left, height * 8,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetFieldHeight(height);
  updating_ = false;
  if (!focus) return;
  SetFocus(combo_);
  if (!list_only_) SendMessageW(combo_, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

void CellPicker::SetFieldHeight(int height) {
  // The frame around the item height depends on the theme, and a system may
  // report another item height than the one set; so the request is corrected
  // by what the field measures until it fits.
  auto request = static_cast<int>(SendMessageW(combo_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  for (int attempt = 0; attempt < 4; ++attempt) {
    RECT window;
    GetWindowRect(combo_, &window);
    const int error = (window.bottom - window.top) - height;
    if (error == 0 || request - error < 1) return;
    request -= error;
    SendMessageW(combo_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), request);
  }
}

void CellPicker::DropList() {
  SetFocus(combo_);
  SendMessageW(combo_, CB_SHOWDROPDOWN, TRUE, 0);
}

void CellPicker::Close() {
  updating_ = true;
  SendMessageW(combo_, CB_SHOWDROPDOWN, FALSE, 0);
  ShowWindow(combo_, SW_HIDE);
  updating_ = false;
}

void CellPicker::Notified(WORD code) {
  if (updating_ || !Visible()) return;
  switch (code) {
    case CBN_EDITCHANGE: {
      if (SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0) != FALSE) SendMessageW(combo_, CB_SHOWDROPDOWN, FALSE, 0);
      const std::wstring text = Text();
      if (listener_.PickerTextEdited(text)) {
        text_ = text;
      } else {
        updating_ = true;
        SetWindowTextW(combo_, text_.c_str());
        SendMessageW(combo_, CB_SETEDITSEL, 0, MAKELPARAM(text_.size(), text_.size()));
        updating_ = false;
      }
      break;
    }
    case CBN_SELENDOK: {
      const auto index = static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0));
      if (index < 0) break;
      if (list_only_) {
        // The choice opens the pickers again, refilling this one; the combo
        // box is still closing its list and would then write the field, so
        // the choice is passed on once it is done.
        PostMessageW(field_, kItemChosenLater, static_cast<WPARAM>(index), 0);
      } else {
        listener_.PickerItemChosen(id_, index);
      }
      break;
    }
    case CBN_SELENDCANCEL:
      // Keys in the open list put the highlighted item into the field; the
      // field goes back to saying what the list is for.
      if (list_only_) {
        updating_ = true;
        SetWindowTextW(combo_, text_.c_str());
        updating_ = false;
      }
      break;
    case CBN_KILLFOCUS: {
      const HWND now = GetFocus();
      const bool to_partner = partner_ != nullptr && partner_->Visible() && partner_->Owns(now);
      if (!Owns(now) && !to_partner) listener_.PickerFocusLost();
      break;
    }
  }
}

bool CellPicker::FieldKey(WPARAM key) {
  const bool open = SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
  // In the open list the keys belong to the list: the arrows move the
  // highlight, Enter takes it and Escape closes the list.
  if (open) return false;
  switch (key) {
    case VK_RETURN:
      listener_.PickerEnterPressed();
      return true;
    case VK_ESCAPE:
      listener_.PickerEscapePressed();
      return true;
    case VK_UP:
    case VK_DOWN:
      if (GetKeyState(VK_MENU) < 0) return false;  // Alt+↓ opens the list
      listener_.PickerArrowPressed(key == VK_UP);
      return true;
    case VK_TAB:
      // Between the port's text and its settings, and back.
      if (partner_ == nullptr || !partner_->Visible()) return false;
      SetFocus(partner_->combo_);
      return true;
  }
  return false;
}

LRESULT CALLBACK CellPicker::FieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                       DWORD_PTR data) {
  auto* picker = reinterpret_cast<CellPicker*>(data);
  return Guarded(field, [&] { return picker->HandleField(field, message, wparam, lparam); });
}

LRESULT CellPicker::HandleField(HWND field, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
      if (FieldKey(wparam)) return 0;
      break;
    case WM_CHAR: {
      // Enter, Escape and a Tab to the partner are keys, not text; the field
      // would only beep, as a list-only picker's field would at any letter.
      // In an open list Enter and Escape take or close it, as the combo
      // box's field has them do.
      const bool open = SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
      const bool closing_key = wparam == L'\r' || wparam == 0x1b;
      if (open && closing_key) break;
      if (list_only_ || closing_key || (wparam == L'\t' && partner_ != nullptr)) return 0;
      break;
    }
    case kItemChosenLater:
      if (Visible()) listener_.PickerItemChosen(id_, static_cast<int>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      // A list-only picker's field is pressed as its button is: the combo box
      // opens the list and follows the mouse until the button is released.
      if (list_only_) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        GetComboBoxInfo(combo_, &info);
        const int x = (info.rcButton.left + info.rcButton.right) / 2;
        const int y = (info.rcButton.top + info.rcButton.bottom) / 2;
        SendMessageW(combo_, WM_LBUTTONDOWN, wparam, MAKELPARAM(x, y));
        return 0;
      }
      break;
  }
  return DefSubclassProc(field, message, wparam, lparam);
}

}  // namespace ostrel::configurator
