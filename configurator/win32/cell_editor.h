// The cell editor: an edit box laid over the grid's current cell, in which
// the operator types the cell's text. Like a picker, it reports what the
// operator does to its listener, the grid, and leaves the decisions to it.
#pragma once

#include "grid_document.h"

#include <windows.h>

#include <optional>
#include <string>

namespace ostrel::configurator {

class CellEditorListener {
 public:
  virtual ~CellEditorListener() = default;
  // The operator changed the text from before to after. Returns the text the
  // cell keeps; the editor shows it.
  virtual std::wstring EditorTextChanged(CellPos cell, const std::wstring& before, const std::wstring& after) = 0;
  // Escape: the cell goes back to original, the text it had when the edit
  // began. Returns the text the cell holds now; the edit goes on from it.
  virtual std::wstring EditorCancelled(CellPos cell, const std::wstring& original) = 0;
  // A key that leaves the text (an arrow at its end, Tab, Page Up...);
  // returns whether the grid took it.
  virtual bool EditorLeavingKey(WPARAM key) = 0;
  // A click on the editor, which covers its cell.
  virtual void EditorClicked(CellPos cell) = 0;
};

class CellEditor {
 public:
  CellEditor(CellEditorListener& listener, int id) : listener_(listener), id_(id) {}
  CellEditor(const CellEditor&) = delete;
  CellEditor& operator=(const CellEditor&) = delete;

  void Create(HWND grid);
  HWND Window() const { return edit_; }
  bool Visible() const { return edit_ != nullptr && IsWindowVisible(edit_) != FALSE; }
  // The cell being edited, if any.
  std::optional<CellPos> Cell() const { return cell_; }

  // Starts an edit of cell, which holds text: the editor shows it all
  // selected. Place shows the editor.
  void Open(CellPos cell, const std::wstring& text);
  // Lays the editor over rect (the grid's client coordinates) and shows it.
  void Place(const RECT& rect);
  // Ends the edit and hides the editor; the grid gets the focus it had.
  void Close();
  // The edit ends unannounced: its cell holds another row's text now, and the
  // next Open is a new edit.
  void Forget() { cell_.reset(); }
  // The cell's text changed outside the editor; the edit goes on with it.
  void CellTextChanged(const std::wstring& text);
  void SetFont(HFONT font);

  // The grid passes on the edit box's WM_COMMAND notifications.
  void Notified(WORD code);

 private:
  static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data);
  LRESULT HandleEdit(HWND edit, UINT message, WPARAM wparam, LPARAM lparam);
  bool Key(WPARAM key);
  // Shows text without reporting it as the operator's change.
  void Show(const std::wstring& text);

  CellEditorListener& listener_;
  const int id_;
  HWND edit_ = nullptr;
  std::optional<CellPos> cell_;
  // The cell's text when the edit began, and the text and selection before
  // the latest keystroke, to put back what the listener refuses.
  std::wstring original_;
  std::wstring text_;
  DWORD selection_ = 0;
  bool updating_ = false;
};

}  // namespace ostrel::configurator
