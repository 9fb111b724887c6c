// The window on a screen too small for its stated place and size, as the
// offscreen screen that ctest configures (see CMakeLists.txt) is: it opens
// wholly on the screen, its frame and status bar with it.
#include "form1.h"
#include "recording_prompts.h"
#include "whole_text.h"
#include "window_layout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ostrel::test {

using namespace configurator;

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theWindowIsMovedAndShrunkOntoTheScreen() {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stated(QPoint(kWindowLayout.position.x, kWindowLayout.position.y),
                       QSize(kWindowLayout.outer_size.width, kWindowLayout.outer_size.height));
    QVERIFY2(!work.contains(stated), "the screen must be one the stated window does not fit");

    QTemporaryDir dir;
    QStringList failures;
    TForm1 form(dir.filePath("cnf_port.cfg").toStdString(), std::make_unique<RecordingPrompts>(&failures));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const LayoutRect placed =
        PlaceWindow(kWindowLayout.position, kWindowLayout.outer_size, {work.x(), work.y(), work.width(), work.height()});
    QTRY_COMPARE(form.frameGeometry(), QRect(placed.left, placed.top, placed.width, placed.height));
    QVERIFY(work.contains(form.frameGeometry()));

    // The status bar is on the screen, and its two parts side by side.
    QStatusBar* bar = form.statusBar();
    QVERIFY(bar->isVisible());
    QVERIFY(work.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));
    auto* message = form.findChild<QLabel*>("StatusMessage");
    auto* state = form.findChild<QLabel*>("ServiceState");
    QVERIFY(message && state);
    QTRY_VERIFY(!WholeText(state).isEmpty());
    QVERIFY(message->geometry().right() < state->geometry().left());
    QVERIFY(state->mapTo(&form, QPoint(state->width(), 0)).x() <= form.width());
    QVERIFY(failures.isEmpty());
  }
};

}  // namespace ostrel::test

QTEST_MAIN(ostrel::test::WindowPlacementTest)
#include "window_placement_test.moc"
