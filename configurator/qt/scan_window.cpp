#include "scan_window.h"

#include "qt_text.h"
#include "scan_texts.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace ostrel::configurator {

ScanWindow::ScanWindow(EditingController& editing, ThreadedStreamChannel::Transport transport, ScanOffer offer,
                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("ScanWindow"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ScanBar"));
  bar_->setRange(0, 100);
  // As the progress line writes it.
  bar_->setFormat(QStringLiteral("%p %"));
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("ScanProgress"));
  now_ = new QLabel(this);
  now_->setObjectName(QStringLiteral("ScanNow"));
  found_ = new QTreeWidget(this);
  found_->setObjectName(QStringLiteral("ScanFound"));
  found_->setRootIsDecorated(false);
  found_->setUniformRowHeights(true);
  found_->setSelectionMode(QAbstractItemView::SingleSelection);
  QStringList columns;
  for (std::string_view column : scan_texts::kColumns) columns << ToQString(column);
  found_->setHeaderLabels(columns);
  found_->header()->setStretchLastSection(true);
  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("ScanState"));
  state_->setWordWrap(true);
  // Long enough for two lines of the state, so the window does not jump.
  state_->setMinimumHeight(state_->fontMetrics().lineSpacing() * 2);

  auto* buttons = new QHBoxLayout;
  apply_ = new QPushButton(ToQString(scan_texts::kApplyToRow), this);
  apply_->setObjectName(QStringLiteral("ScanApply"));
  stop_ = new QPushButton(ToQString(scan_texts::kStop), this);
  stop_->setObjectName(QStringLiteral("ScanStop"));
  close_ = new QPushButton(ToQString(scan_texts::kClose), this);
  close_->setObjectName(QStringLiteral("ScanClose"));
  // Enter on the list must not press a button: it is the list's.
  for (QPushButton* button : {apply_, stop_, close_}) button->setAutoDefault(false);
  buttons->addWidget(apply_);
  buttons->addStretch(1);
  buttons->addWidget(stop_);
  buttons->addWidget(close_);

  layout->addWidget(bar_);
  layout->addWidget(progress_);
  layout->addWidget(now_);
  layout->addWidget(found_, 1);
  layout->addWidget(state_);
  layout->addLayout(buttons);
  resize(560, 380);

  // What the stream brings comes back through this window's event queue; a
  // posted call dies with the window.
  auto channel = std::make_unique<ThreadedStreamChannel>(std::move(transport), [this] {
    QMetaObject::invokeMethod(this, [this] { channel_->Deliver(); }, Qt::QueuedConnection);
  });
  channel_ = channel.get();
  controller_ =
      std::make_unique<ScanController>(editing, std::move(channel), static_cast<ScanView&>(*this), std::move(offer));
  connect(apply_, &QPushButton::clicked, this, [this] { controller_->ApplyPressed(); });
  connect(stop_, &QPushButton::clicked, this, [this] { controller_->StopPressed(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(found_, &QTreeWidget::itemSelectionChanged, this, &ScanWindow::SelectionChanged);
  connect(found_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    controller_->FoundActivated(static_cast<std::size_t>(found_->indexOfTopLevelItem(item)));
  });
}

// The stream ends before the widgets it would draw on go.
ScanWindow::~ScanWindow() { controller_.reset(); }

void ScanWindow::Start() { controller_->Start(); }

void ScanWindow::done(int result) {
  // However the window closes (the button, Escape, the frame): the search ends with it.
  if (!closing_) controller_->Closing();
  QDialog::done(result);
}

void ScanWindow::CloseScan() {
  closing_ = true;
  accept();
}

void ScanWindow::SelectionChanged() {
  const QList<QTreeWidgetItem*> selected = found_->selectedItems();
  if (selected.isEmpty()) {
    controller_->FoundSelected(std::nullopt);
  } else {
    controller_->FoundSelected(static_cast<std::size_t>(found_->indexOfTopLevelItem(selected.front())));
  }
}

void ScanWindow::ShowScan(const ScanScreen& screen) {
  setWindowTitle(ToQString(screen.title));
  bar_->setValue(screen.percent);
  progress_->setText(ToQString(screen.progress));
  now_->setText(ToQString(screen.now));
  state_->setText(ToQString(screen.state));
  // Finds only ever come in at the end of the list.
  {
    const QSignalBlocker quiet(found_);
    for (auto i = static_cast<std::size_t>(found_->topLevelItemCount()); i < screen.found.size(); ++i) {
      QStringList cells;
      for (const std::string& cell : screen.found[i]) cells << ToQString(cell);
      found_->addTopLevelItem(new QTreeWidgetItem(cells));
    }
    for (int c = 0; c + 1 < found_->columnCount(); ++c) found_->resizeColumnToContents(c);
  }
  apply_->setEnabled(screen.apply_enabled);
  stop_->setEnabled(screen.stop_enabled);
}

}  // namespace ostrel::configurator
