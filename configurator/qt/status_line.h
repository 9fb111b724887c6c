// What the status bar holds: the editor's message on the left and the
// running service's state on the right, each in its own part of the bar
// (SplitStatusBar) so that neither covers the other, and each cut off with
// "…" when it does not fit, whole in its tip (FitText).
#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace ostrel::configurator {

class StatusLine : public QWidget {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent);

  void SetMessage(const std::string& text);
  void SetState(const std::string& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Arrange();

  QLabel* message_;
  QLabel* state_;
  std::string message_text_;
  std::string state_text_;
};

}  // namespace ostrel::configurator
