#include "logo.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap DrawLogo(qreal devicePixelRatio) {
    QPixmap pixmap(QSize(kLogoWidth, kLogoHeight) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // A small thermometer: a stem with a bulb, filled red to mid height.
    const QColor outline(60, 60, 60);
    const QColor mercury(200, 30, 30);
    QPainterPath glass;
    glass.addRoundedRect(QRectF(7.5, 2.5, 6, 16), 3, 3);
    glass.addEllipse(QPointF(10.5, 20), 4.5, 4.5);
    glass = glass.simplified();
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(glass);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mercury);
    painter.drawEllipse(QPointF(10.5, 20), 3, 3);
    painter.drawRect(QRectF(9.5, 9, 2, 10));

    // The name, with a rule under it that fades out to the right.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0, 70, 140));
    painter.drawText(QRectF(22, 0, 95, 21), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("YKT7410"));
    font.setBold(false);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(outline);
    painter.drawText(QRectF(90, 0, kLogoWidth - 90, 21), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("temperature reader"));

    QLinearGradient fade(22, 0, kLogoWidth, 0);
    fade.setColorAt(0, QColor(0, 70, 140));
    fade.setColorAt(1, QColor(0, 70, 140, 0));
    painter.fillRect(QRectF(22, 22, kLogoWidth - 22, 2), fade);
    return pixmap;
}
