#include "toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace ostrel::configurator {

namespace {

constexpr int kSize = 32;

QIcon Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return QIcon(picture);
}

// A sheet with a grid of cells: the connection table.
void DrawTable(QPainter& p, const QRectF& sheet) {
  p.setPen(QPen(QColor(70, 90, 120), 1.2));
  p.setBrush(Qt::white);
  p.drawRect(sheet);
  p.fillRect(QRectF(sheet.left(), sheet.top(), sheet.width(), sheet.height() / 4), QColor(190, 205, 225));
  p.setPen(QPen(QColor(120, 140, 170), 1));
  for (int i = 1; i < 4; ++i) {
    const qreal y = sheet.top() + sheet.height() * i / 4;
    p.drawLine(QPointF(sheet.left(), y), QPointF(sheet.right(), y));
  }
  const qreal x = sheet.left() + sheet.width() / 3;
  p.drawLine(QPointF(x, sheet.top()), QPointF(x, sheet.bottom()));
  p.setPen(QPen(QColor(70, 90, 120), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(sheet);
}

// A round badge in the lower right corner with a plus or a minus.
void DrawBadge(QPainter& p, const QColor& colour, bool plus) {
  const QRectF badge(15, 15, 16, 16);
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawEllipse(badge);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = badge.center();
  p.drawLine(c + QPointF(-4.5, 0), c + QPointF(4.5, 0));
  if (plus) p.drawLine(c + QPointF(0, -4.5), c + QPointF(0, 4.5));
}

}  // namespace

QIcon AddRowIcon() {
  return Draw([](QPainter& p) {
    DrawTable(p, QRectF(1.5, 3.5, 24, 20));
    DrawBadge(p, QColor(40, 160, 60), true);
  });
}

QIcon DeleteRowIcon() {
  return Draw([](QPainter& p) {
    DrawTable(p, QRectF(1.5, 3.5, 24, 20));
    DrawBadge(p, QColor(210, 50, 40), false);
  });
}

QIcon SaveIcon() {
  return Draw([](QPainter& p) {
    QPainterPath disk;
    disk.moveTo(3, 3);
    disk.lineTo(25, 3);
    disk.lineTo(29, 7);
    disk.lineTo(29, 29);
    disk.lineTo(3, 29);
    disk.closeSubpath();
    p.setPen(QPen(QColor(20, 40, 90), 1.2));
    p.setBrush(QColor(45, 85, 160));
    p.drawPath(disk);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 220, 228));
    p.drawRect(QRectF(8, 3.6, 15, 9));
    p.setBrush(QColor(45, 85, 160));
    p.drawRect(QRectF(18, 5, 3, 6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6.5, 16, 19, 11), 1.5, 1.5);
    p.setPen(QPen(QColor(150, 160, 175), 1));
    p.drawLine(QPointF(9, 20), QPointF(23, 20));
    p.drawLine(QPointF(9, 23.5), QPointF(23, 23.5));
  });
}

QIcon ApplyIcon() {
  return Draw([](QPainter& p) {
    DrawTable(p, QRectF(1.5, 3.5, 24, 20));
    // A blue badge with a lightning bolt: the table goes live.
    const QRectF badge(15, 15, 16, 16);
    p.setPen(QPen(QColor(25, 80, 150), 1));
    p.setBrush(QColor(40, 120, 200));
    p.drawEllipse(badge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 210, 40));
    p.drawPolygon(QPolygonF({QPointF(24.5, 17), QPointF(19, 24), QPointF(22.5, 24), QPointF(21, 29.5),
                             QPointF(27, 22), QPointF(23.5, 22)}));
  });
}

QIcon MonitorIcon() {
  return Draw([](QPainter& p) {
    // A screen with a trace on it: what passes on the line.
    p.setPen(QPen(QColor(60, 70, 85), 1.2));
    p.setBrush(QColor(30, 40, 50));
    p.drawRoundedRect(QRectF(2.5, 4.5, 27, 20), 2, 2);
    p.setPen(QPen(QColor(90, 230, 110), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(9, 17), QPointF(9, 10), QPointF(14, 10), QPointF(14, 17),
                              QPointF(18, 17), QPointF(18, 10), QPointF(22, 10), QPointF(22, 17), QPointF(27, 17)}));
    p.setPen(QPen(QColor(60, 70, 85), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 25), QPointF(16, 28.5));
    p.drawLine(QPointF(10, 29), QPointF(22, 29));
  });
}

QIcon ProgramIcon() {
  return Draw([](QPainter& p) {
    DrawTable(p, QRectF(1.5, 1.5, 29, 23));
    p.setPen(QPen(QColor(40, 120, 200), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(6, 28), QPointF(26, 28));
    p.drawPolyline(QPolygonF({QPointF(9, 25), QPointF(6, 28), QPointF(9, 31)}));
    p.drawPolyline(QPolygonF({QPointF(23, 25), QPointF(26, 28), QPointF(23, 31)}));
  });
}

}  // namespace ostrel::configurator
