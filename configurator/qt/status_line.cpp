#include "status_line.h"

#include "fitted_text.h"
#include "qt_text.h"
#include "status_bar.h"

#include <QEvent>
#include <QLabel>

namespace ostrel::configurator {

namespace {

// Room inside each part beside its text, and between the parts.
constexpr int kPadding = 3;
constexpr int kGap = 8;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent), message_(new QLabel(this)), state_(new QLabel(this)) {
  message_->setObjectName(QStringLiteral("StatusMessage"));
  state_->setObjectName(QStringLiteral("ServiceState"));
  for (QLabel* label : {message_, state_}) {
    label->setContentsMargins(kPadding, 0, kPadding, 0);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
  }
}

void StatusLine::SetMessage(const std::string& text) {
  message_text_ = text;
  Arrange();
}

void StatusLine::SetState(const std::string& text) {
  state_text_ = text;
  Arrange();
}

QSize StatusLine::sizeHint() const { return {0, fontMetrics().height() + 4}; }
QSize StatusLine::minimumSizeHint() const { return sizeHint(); }

void StatusLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void StatusLine::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) Arrange();
}

void StatusLine::Arrange() {
  const QFontMetrics metrics = fontMetrics();
  const TextWidth measure = [&metrics](std::string_view text) { return metrics.horizontalAdvance(ToQString(text)); };
  const auto needs = [&measure](const std::string& text) {
    return text.empty() ? 0 : FittedColumnWidth({text}, 2 * kPadding, measure);
  };
  const StatusParts parts = SplitStatusBar(width() - kGap, needs(message_text_), needs(state_text_));
  message_->setGeometry(0, 0, parts.message, height());
  state_->setGeometry(width() - parts.state, 0, parts.state, height());
  const auto show = [&measure](QLabel* label, const std::string& text, int part) {
    const FittedText fitted = FitText(text, part - 2 * kPadding, measure);
    label->setText(ToQString(fitted.text));
    label->setToolTip(ToQString(fitted.tip));
  };
  show(message_, message_text_, parts.message);
  show(state_, state_text_, parts.state);
}

}  // namespace ostrel::configurator
