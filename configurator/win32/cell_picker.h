// A picker: a drop-down combo box with an editable text field, laid over one
// grid cell; or, list only, one whose field only says what the list is for.
// It reports the operator's actions to its listener and leaves the decisions
// to it. Typing while the list is open closes it, so that Enter takes the
// text typed rather than an item.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ostrel::configurator {

class CellPickerListener {
 public:
  virtual ~CellPickerListener() = default;
  // The text field's text changed by typing or pasting; returns whether the
  // text may stay (otherwise the picker puts the previous text back).
  virtual bool PickerTextEdited(const std::wstring& text) = 0;
  // An item was clicked, or taken from the open list with Enter, in the
  // picker of that control id.
  virtual void PickerItemChosen(int picker_id, int index) = 0;
  virtual void PickerEnterPressed() = 0;
  virtual void PickerEscapePressed() = 0;
  // ↑ (up = true) or ↓ while the list is closed.
  virtual void PickerArrowPressed(bool up) = 0;
  // The focus went elsewhere (opening the list does not count).
  virtual void PickerFocusLost() = 0;
};

class CellPicker {
 public:
  CellPicker(CellPickerListener& listener, int id, bool list_only = false)
      : listener_(listener), id_(id), list_only_(list_only) {}
  CellPicker(const CellPicker&) = delete;
  CellPicker& operator=(const CellPicker&) = delete;

  void Create(HWND parent);
  HWND Window() const { return combo_; }
  bool Visible() const { return IsWindowVisible(combo_) != FALSE; }

  // A picker shown beside this one: the focus moving into it is no focus lost.
  void SetPartner(const CellPicker* partner) { partner_ = partner; }

  // Shows the picker with items and text (for a list-only picker, what its
  // field says) in the rectangle (the parent's client coordinates) of its
  // closed field, and gives it the focus when asked to.
  void Open(const std::vector<std::wstring>& items, const std::wstring& text, const RECT& field, bool focus = true);
  // Shows the open list, with the focus in the picker.
  void DropList();
  // Hides it; nothing is reported.
  void Close();
  void SetFont(HFONT font);

  // The parent passes on the combo box's WM_COMMAND notifications.
  void Notified(WORD code);

 private:
  static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data);
  LRESULT HandleField(HWND field, UINT message, WPARAM wparam, LPARAM lparam);
  bool FieldKey(WPARAM key);
  void SetFieldHeight(int height);
  // The open list as wide as its widest item.
  void FitListWidth(const std::vector<std::wstring>& items);
  bool Owns(HWND window) const { return window != nullptr && (window == combo_ || window == field_); }
  std::wstring Text() const;

  CellPickerListener& listener_;
  const int id_;
  const bool list_only_;
  const CellPicker* partner_ = nullptr;
  HWND combo_ = nullptr;
  HWND field_ = nullptr;
  // The text as it was before the latest edit, to put back a refused one.
  std::wstring text_;
  bool updating_ = false;
};

}  // namespace ostrel::configurator
