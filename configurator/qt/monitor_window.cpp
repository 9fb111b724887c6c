#include "monitor_window.h"

#include "control/control_stream.h"
#include "monitor_texts.h"
#include "qt_text.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <fstream>

namespace ostrel::configurator {

namespace {

// Wide enough for a transaction's line at the usual fixed font.
constexpr QSize kInitialSize{1180, 460};

}  // namespace

MonitorWindow::MonitorWindow(MonitorTarget target, QWidget* parent)
    : QWidget(parent, Qt::Window),
      // A batch comes back through this window's event queue; a posted call
      // dies with the window.
      channel_(&ostrel::platform::StreamService,
               [this] { QMetaObject::invokeMethod(this, [this] { channel_.Deliver(); }, Qt::QueuedConnection); }),
      monitor_(target, channel_, *this) {
  setObjectName(QStringLiteral("MonitorWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ToQString(monitor_.Title()));
  resize(kInitialSize);

  pause_ = new QPushButton(ToQString(monitor_texts::kPause), this);
  pause_->setObjectName(QStringLiteral("MonitorPause"));
  clear_ = new QPushButton(ToQString(monitor_texts::kClear), this);
  clear_->setObjectName(QStringLiteral("MonitorClear"));
  save_ = new QPushButton(ToQString(monitor_texts::kSaveAs), this);
  save_->setObjectName(QStringLiteral("MonitorSave"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pause_);
  buttons->addWidget(clear_);
  buttons->addWidget(save_);
  buttons->addStretch(1);

  lines_ = new QPlainTextEdit(this);
  lines_->setObjectName(QStringLiteral("MonitorLines"));
  lines_->setReadOnly(true);
  lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
  lines_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The monitor trims the lines itself; undo would keep every one of them.
  lines_->setUndoRedoEnabled(false);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("MonitorStatus"));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(lines_, 1);
  layout->addWidget(status_);

  connect(pause_, &QPushButton::clicked, this, [this] { monitor_.PausePressed(); });
  connect(clear_, &QPushButton::clicked, this, [this] { monitor_.ClearPressed(); });
  connect(save_, &QPushButton::clicked, this, &MonitorWindow::SavePressed);
  monitor_.Start();
}

MonitorWindow::~MonitorWindow() = default;

void MonitorWindow::SavePressed() {
  // Qt's own dialog: the same on every desktop, and one a test can fill in.
  QFileDialog dialog(this, ToQString(monitor_texts::kSaveAs));
  dialog.setObjectName(QStringLiteral("MonitorSaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(ToQString(monitor_texts::kCaptureFilter));
  dialog.setDefaultSuffix(QStringLiteral("pcap"));
  dialog.selectFile(QStringLiteral("monitor-%1.pcap").arg(monitor_.Target().port));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveTo(dialog.selectedFiles().front().toStdU16String());
}

void MonitorWindow::SaveTo(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) monitor_.WriteCapture(out);
  out.close();
  const std::string name = ToUtf8(QString::fromStdU16String(file.u16string()));
  monitor_.Note(out ? monitor_texts::CaptureSaved(name, monitor_.CaptureEvents())
                    : monitor_texts::CaptureFailed(name));
}

void MonitorWindow::ShowLines(std::size_t removed, std::size_t added) {
  QScrollBar* scroll = lines_->verticalScrollBar();
  QScrollBar* across = lines_->horizontalScrollBar();
  // Following the end, unless the operator scrolled up to read; where the
  // lines are read across stays where the operator left it.
  const bool at_end = scroll->value() == scroll->maximum();
  const int across_at = across->value();
  const auto& all = monitor_.Lines();
  if (added == all.size()) {
    lines_->clear();
  } else if (removed > 0) {
    QTextCursor cursor(lines_->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(removed));
    cursor.removeSelectedText();
  }
  if (added > 0) {
    QString text;
    for (auto it = all.end() - static_cast<std::ptrdiff_t>(added); it != all.end(); ++it) {
      if (!text.isEmpty()) text += QLatin1Char('\n');
      text += ToQString(*it);
    }
    lines_->appendPlainText(text);
  }
  if (at_end) scroll->setValue(scroll->maximum());
  across->setValue(across_at);
}

void MonitorWindow::ShowState() {
  status_->setText(ToQString(monitor_.Status()));
  pause_->setText(ToQString(monitor_.PauseText()));
  pause_->setEnabled(monitor_.Running());
  save_->setEnabled(monitor_.HasCapture());
}

}  // namespace ostrel::configurator
