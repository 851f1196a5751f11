/*
 * Paints an antialiased 12-pixel disc into a transparent 16-pixel pixmap, leaving a 2-pixel margin
 * around it for the rim.
 */
#include "StatusDisc.h"

#include <QPainter>
#include <QPixmap>

namespace svl {

QIcon StatusDiscIcon(const QColor& colour)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker());
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return QIcon(pm);
}

} // namespace svl
