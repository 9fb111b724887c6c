// What a front end hears of changes to the grid document, so that its view
// follows. Each change comes as a pair: before and after it. Rows and columns
// are the document's (row 0 the headers, column 0 the fixed column).
#pragma once

namespace ostrel::configurator {

class GridObserver {
 public:
  virtual ~GridObserver() = default;

  virtual void RowsAboutToBeInserted(int /*first*/, int /*last*/) {}
  virtual void RowsInserted() {}
  virtual void RowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
  virtual void RowsRemoved() {}
  // Rows first .. last go before destination, counted before the move.
  virtual void RowsAboutToBeMoved(int /*first*/, int /*last*/, int /*destination*/) {}
  virtual void RowsMoved() {}
  // A cell's text changed; row 0 is a header.
  virtual void CellChanged(int /*column*/, int /*row*/) {}
  // Everything may have changed (a table was loaded).
  virtual void AboutToReset() {}
  virtual void Reset() {}
};

}  // namespace ostrel::configurator
