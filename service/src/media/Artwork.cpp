/*
 * Paints pictures with QPainter from an integer seed and one or two colours. Each public function
 * makes its own random generator from the seed, fills the whole image with a gradient, then paints
 * from back to front, calling the shared helpers for drops, bottles and fruit. Later shapes cover
 * earlier ones, so the order of the painting calls is part of the picture. The order of the random
 * draws is too: one more draw in the middle changes what follows it for the same seed.
 */
#include "media/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace service::artwork {

namespace {

// Paints a teardrop that hangs from `tip`: 1.9 times `size` tall and about 0.6 times `size` wide
// on each side of the axis. At size 18 that is about 34 pixels by 22.
void drop(QPainter &p, QPointF tip, qreal size, const QColor &color)
{
    QPainterPath path(tip);
    path.cubicTo(tip + QPointF(size * 0.9, size * 1.1), tip + QPointF(size * 0.7, size * 1.9), tip + QPointF(0, size * 1.9));
    // The same curve mirrored, run from the bottom back up to the tip, which closes the outline.
    path.cubicTo(tip + QPointF(-size * 0.7, size * 1.9), tip + QPointF(-size * 0.9, size * 1.1), tip);
    QLinearGradient g(tip, tip + QPointF(0, size * 1.9));
    g.setColorAt(0, color.lighter(150));
    g.setColorAt(1, color);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    // The highlight sits left of the axis, in the wide lower part of the drop.
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(tip + QPointF(-size * 0.25, size * 1.2), size * 0.15, size * 0.25);
}

// A dropper bottle standing with its base at `base`, `height` tall.
void bottle(QPainter &p, QPointF base, qreal height, const QColor &liquid, qreal level)
{
    // All measures derive from the height, so a bottle scales as a whole. The body takes 0.72 of
    // it, the visible neck 0.06 and the cap with its bulb 0.22, which adds up to exactly `height`:
    // a 330 bottle based at y 500 has its top at y 170.
    const qreal w = height * 0.46;
    const QRectF body(base.x() - w / 2, base.y() - height * 0.72, w, height * 0.72);
    // Shadow on the table.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawEllipse(QPointF(base.x() + w * 0.15, base.y()), w * 0.7, height * 0.05);
    // Glass.
    QPainterPath glass;
    glass.addRoundedRect(body, w * 0.18, w * 0.18);
    QLinearGradient glassShade(body.topLeft(), body.topRight());
    glassShade.setColorAt(0, QColor(255, 255, 255, 120));
    glassShade.setColorAt(0.5, QColor(255, 255, 255, 40));
    glassShade.setColorAt(1, QColor(255, 255, 255, 110));
    // Liquid.
    const QRectF liquidRect(body.left(), body.bottom() - body.height() * level, body.width(), body.height() * level);
    // `level` is the filled fraction of the body, measured up from the base. The plain rectangle
    // is intersected with the glass outline, so that the liquid follows the rounded bottom
    // corners.
    QPainterPath liquidPath;
    liquidPath.addRect(liquidRect);
    QLinearGradient liquidShade(liquidRect.topLeft(), liquidRect.bottomRight());
    liquidShade.setColorAt(0, liquid.lighter(130));
    liquidShade.setColorAt(1, liquid.darker(130));
    p.setBrush(liquidShade);
    p.drawPath(glass.intersected(liquidPath));
    // The glass goes over the liquid: its shade is translucent and tints both the full and the
    // empty part.
    p.setBrush(glassShade);
    p.setPen(QPen(QColor(255, 255, 255, 180), height * 0.012));
    p.drawPath(glass);
    // Label.
    const QRectF label(body.left() + w * 0.1, body.top() + body.height() * 0.35, w * 0.8, body.height() * 0.28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 248, 240, 235));
    p.drawRoundedRect(label, w * 0.05, w * 0.05);
    p.setBrush(liquid.darker(150));
    // Three bars imitate text at 0.2, 0.45 and 0.7 of the label's height, the first one longer,
    // like a title.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(label.left() + w * 0.08, label.top() + label.height() * (0.2 + i * 0.25),
                                 label.width() * (i == 0 ? 0.75 : 0.5), label.height() * 0.11), 3, 3);
    // Neck and dropper cap.
    const QRectF neck(base.x() - w * 0.16, body.top() - height * 0.06, w * 0.32, height * 0.07);
    p.setBrush(QColor(230, 230, 235));
    p.drawRect(neck);
    // Both points have y 0, so the shade varies only from left to right and suits the cap at
    // whatever height it stands.
    QLinearGradient capShade(QPointF(base.x() - w * 0.2, 0), QPointF(base.x() + w * 0.2, 0));
    capShade.setColorAt(0, QColor(40, 40, 48));
    capShade.setColorAt(0.5, QColor(90, 90, 105));
    capShade.setColorAt(1, QColor(30, 30, 36));
    p.setBrush(capShade);
    // Neck, cap and bulb each overlap the piece below by 0.01 of the height, so that no gap shows
    // between them.
    p.drawRoundedRect(QRectF(base.x() - w * 0.2, neck.top() - height * 0.08, w * 0.4, height * 0.09), 4, 4);
    p.drawRoundedRect(QRectF(base.x() - w * 0.11, neck.top() - height * 0.22, w * 0.22, height * 0.15), w * 0.1, w * 0.1);
}

// Takes the caller's generator by reference and makes 18 draws from it, two for each seed. Copying
// the generator instead would give each fruit of a picture the same seeds.
void fruit(QPainter &p, QPointF centre, qreal r, const QColor &color, QRandomGenerator &rng)
{
    // The gradient's centre is shifted up and left, so the fruit looks lit from that side.
    QRadialGradient g(centre - QPointF(r * 0.35, r * 0.35), r * 1.3);
    g.setColorAt(0, color.lighter(140));
    g.setColorAt(1, color.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, r, r * 0.92);
    // Seeds or pores.
    p.setBrush(QColor(255, 240, 180, 170));
    // The distance from the centre runs from 0.2 to 0.79 of the radius. With the seed's own 0.08
    // it stays within the body, whose shorter radius is 0.92.
    for (int i = 0; i < 9; ++i) {
        const qreal a = rng.bounded(360) * M_PI / 180.0;
        const qreal d = r * (0.2 + rng.bounded(60) / 100.0);
        p.drawEllipse(centre + QPointF(std::cos(a) * d, std::sin(a) * d), r * 0.05, r * 0.08);
    }
    // Leaf.
    QPainterPath leaf(centre + QPointF(0, -r * 0.85));
    // The leaf starts and ends 0.85 r above the centre, just inside the body's upper edge at 0.92
    // r, so it looks attached.
    leaf.quadTo(centre + QPointF(r * 0.6, -r * 1.4), centre + QPointF(r * 0.9, -r * 0.9));
    leaf.quadTo(centre + QPointF(r * 0.3, -r * 0.7), centre + QPointF(0, -r * 0.85));
    p.setBrush(QColor(70, 150, 70));
    p.drawPath(leaf);
}

} // namespace

// A 256-pixel square portrait. `base` colours the background and the badge, and the clothes take
// the opposite hue; skin, hair and clouds vary with the seed.
QImage avatar(int seed, const QColor &base)
{
    QRandomGenerator rng(quint32(seed * 7919 + 17));
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient bg(QPointF(90, 70), 260);
    bg.setColorAt(0, base.lighter(150));
    bg.setColorAt(1, base.darker(140));
    p.fillRect(image.rect(), bg);
    // Soft vapour clouds behind the figure.
    for (int i = 0; i < 5; ++i) {
        // The figure below relies on this pen as well: no other is set until the smile, so body,
        // head and hair have no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 30 + rng.bounded(30)));
        p.drawEllipse(QPointF(rng.bounded(256), rng.bounded(140)), 30 + rng.bounded(40), 18 + rng.bounded(20));
    }
    const QColor skin = QColor::fromHsv(20 + rng.bounded(15), 60 + rng.bounded(90), 150 + rng.bounded(100));
    // Half a turn round the colour wheel: a base hue of 210 gives 390 % 360 = 30. A grey base
    // reports hue -1 and gives 179, which is still a valid hue.
    const QColor cloth = QColor::fromHsv((base.hsvHue() + 180) % 360, 120 + rng.bounded(100), 110 + rng.bounded(100));
    // Shoulders.
    QPainterPath body;
    // The outline is symmetric about x = 128, the middle of the image, and rests on the bottom
    // edge.
    body.moveTo(38, 256);
    body.cubicTo(40, 180, 90, 165, 128, 165);
    body.cubicTo(166, 165, 216, 180, 218, 256);
    body.closeSubpath();
    p.setBrush(cloth);
    p.drawPath(body);
    // Head and hair.
    p.setBrush(skin);
    // The head reaches down to y 166 (112 + 54) and the shoulders start at 165, so the two meet
    // without a neck.
    p.drawEllipse(QPointF(128, 112), 46, 54);
    p.setBrush(QColor::fromHsv(rng.bounded(40), 100 + rng.bounded(120), 40 + rng.bounded(90)));
    QPainterPath hair;
    hair.moveTo(80, 112);
    // The upper curve peaks at y 58, exactly the top of the head; the lower one returns across the
    // forehead and leaves the face free.
    hair.cubicTo(70, 40, 186, 40, 176, 112);
    hair.cubicTo(170, 80, 130, 70, 80, 112);
    p.drawPath(hair);
    // Eyes and smile.
    p.setBrush(QColor(40, 30, 30));
    p.drawEllipse(QPointF(111, 114), 5, 6);
    p.drawEllipse(QPointF(145, 114), 5, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 50, 50), 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. From
    // 200 over 140 degrees ends at 340, the lower part of the ellipse, hence a smile.
    p.drawArc(QRectF(108, 118, 40, 28), 200 * 16, 140 * 16);
    // A small drop as a badge.
    drop(p, QPointF(212, 196), 18, base.darker(110));
    return image;
}

// An 800 by 600 still life: background, table, two bottles, four fruits, then falling drops.
QImage recipe(int seed, const QColor &liquid, const QColor &fruitColor)
{
    QRandomGenerator rng(quint32(seed * 104729 + 3));
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 800, 600);
    bg.setColorAt(0, liquid.lighter(175));
    bg.setColorAt(1, fruitColor.lighter(160));
    p.fillRect(image.rect(), bg);
    // Bokeh.
    for (int i = 0; i < 14; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 25 + rng.bounded(45)));
        // Centres lie above y 330 and radii stay below 65, so no circle reaches the table at 430.
        const qreal r = 15 + rng.bounded(50);
        p.drawEllipse(QPointF(rng.bounded(800), rng.bounded(330)), r, r);
    }
    // Table.
    QLinearGradient table(0, 430, 0, 600);
    table.setColorAt(0, QColor(160, 120, 85));
    table.setColorAt(1, QColor(110, 78, 52));
    p.fillRect(QRectF(0, 430, 800, 170), table);
    p.setPen(QPen(QColor(90, 60, 40, 90), 2));
    // The spacing is 28 on the left and 29 on the right, so the lines are not quite parallel. The
    // lowest end is at most 597, still inside the image.
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(0, 450 + i * 28 + rng.bounded(8)), QPointF(800, 445 + i * 29 + rng.bounded(8)));
    bottle(p, QPointF(330, 500), 330, liquid, 0.55 + rng.bounded(30) / 100.0);
    // Painted second because its base is lower in the image, so it stands nearer to the viewer.
    bottle(p, QPointF(520, 520), 220, liquid.lighter(115), 0.7);
    for (int i = 0; i < 3; ++i)
        fruit(p, QPointF(620 + i * 55 + rng.bounded(20), 520 + rng.bounded(30)), 34 + rng.bounded(10), fruitColor, rng);
    fruit(p, QPointF(160, 530), 40, fruitColor, rng);
    // The longest drop ends near y 297, just above the top of the second bottle at 300.
    for (int i = 0; i < 4; ++i)
        drop(p, QPointF(420 + i * 45 + rng.bounded(20), 90 + rng.bounded(160)), 14 + rng.bounded(12), liquid);
    return image;
}

// An 800 by 500 banner: clouds over a shelf with six bottles whose hues start at `base`.
QImage news(int seed, const QColor &base)
{
    QRandomGenerator rng(quint32(seed * 15485863 + 11));
    QImage image(800, 500, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 500);
    sky.setColorAt(0, base.lighter(160));
    sky.setColorAt(1, base.darker(120));
    p.fillRect(image.rect(), sky);
    // Vapour clouds.
    for (int i = 0; i < 9; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40 + rng.bounded(50)));
        const QPointF c(rng.bounded(800), 40 + rng.bounded(200));
        // Four overlapping puffs around one centre make a cloud; they shrink to the right, from 44
        // by 30 to 32 by 21.
        for (int k = 0; k < 4; ++k)
            p.drawEllipse(c + QPointF(k * 28 - 40, (k % 2) * 12), 44 - k * 4, 30 - k * 3);
    }
    // A shelf of bottles of every colour.
    p.fillRect(QRectF(0, 400, 800, 100), QColor(60, 50, 45));
    p.fillRect(QRectF(0, 392, 800, 12), QColor(120, 100, 85));
    for (int i = 0; i < 6; ++i) {
        // Steps of 55 degrees keep the six hues apart: from 200 they are 200, 255, 310, 5, 60 and
        // 115.
        const QColor c = QColor::fromHsv((base.hsvHue() + i * 55) % 360, 170, 220);
        // At most 219 tall, a bottle is about 101 wide, so neighbours 128 apart never touch.
        bottle(p, QPointF(80 + i * 128, 398), 150 + rng.bounded(70), c, 0.5 + rng.bounded(40) / 100.0);
    }
    drop(p, QPointF(700, 60), 26, base.darker(150));
    return image;
}

} // namespace service::artwork
