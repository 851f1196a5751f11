/*
 * Paints the product's mark and banner with QPainter at run time. drawMark keeps the whole drawing
 * in a 100 by 100 unit square and scales it into the box it is given; the two public functions
 * make the pixmap, prepare its background and pass a square box.
 */
#include "ProductPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace svl {

namespace {

void drawMark(QPainter& p, const QRectF& box)
{
    // Keeps the mark square and centred: a 200 by 100 box gives s = 100 and an origin 50 to the
    // right.
    const qreal s = qMin(box.width(), box.height());
    const QPointF o = box.topLeft() + QPointF((box.width() - s) / 2, (box.height() - s) / 2);
    p.save();
    p.translate(o);
    p.scale(s / 100.0, s / 100.0);
    p.setRenderHint(QPainter::Antialiasing);
    // Three log pages, fanned.
    const QColor page(245, 248, 252);
    // Back page first, so that page 0 ends up on top and undarkened.
    for (int i = 2; i >= 0; --i) {
        p.setPen(QPen(QColor(40, 70, 120), 1.5));
        p.setBrush(page.darker(100 + i * 8));
        p.drawRoundedRect(QRectF(12 + i * 7, 10 + i * 6, 52, 64), 4, 4);
    }
    // Lines of events on the top page, one of them an error.
    for (int line = 0; line < 5; ++line) {
        p.setPen(QPen(line == 2 ? QColor(200, 40, 40) : QColor(90, 110, 150), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 22 + line * 10), QPointF(line == 2 ? 44 : 56, 22 + line * 10));
    }
    // The magnifier.
    p.setPen(QPen(QColor(250, 190, 40), 7, Qt::SolidLine, Qt::RoundCap));
    // The handle starts on the lens rim: 62 + 17 * 0.707 is about 74.
    p.drawLine(QPointF(74, 74), QPointF(90, 90));
    p.setPen(QPen(QColor(250, 190, 40), 5));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(62, 62), 17, 17);
    p.restore();
}

} // namespace

QPixmap ProductMark(int side)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawMark(p, QRectF(0, 0, side, side));
    return pm;
}

QPixmap ProductPicture(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(16, 42, 86));
    g.setColorAt(1, QColor(36, 92, 150));
    p.fillRect(QRect(QPoint(0, 0), size), g);
    // A 400 by 200 picture gives min(160, 133) = 133, with the mark 33.5 from the top.
    const int side = qMin(size.height() - 40, size.width() / 3);
    drawMark(p, QRectF(20, (size.height() - side) / 2.0, side, side));
    return pm;
}

} // namespace svl
