#include "skins/RoundedShape.h"

#include "views/Units.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGNinePatchNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTextureMaterial>

#include <cmath>

namespace {

// Scales closer than this share a picture.
constexpr qreal SCALE_STEP = 0.01;

struct Cached
{
    QSGTexture *texture = nullptr;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    QSizeF outside; // pixels of the picture right of and below the item
};

// The pictures of each window, made on its render thread and freed with its scene graph.
struct WindowPictures
{
    QHash<RoundedShape::Look, Cached> pictures;
};

QMutex s_lock;
QHash<QQuickWindow *, WindowPictures *> s_windows;

void forget(QQuickWindow *window)
{
    WindowPictures *found = nullptr;
    {
        QMutexLocker locker(&s_lock);
        found = s_windows.take(window);
    }
    if (!found)
        return;
    for (const Cached &cached : std::as_const(found->pictures))
        delete cached.texture;
    delete found;
}

WindowPictures *picturesOf(QQuickWindow *window)
{
    QMutexLocker locker(&s_lock);
    WindowPictures *&pictures = s_windows[window];
    if (!pictures) {
        pictures = new WindowPictures;
        // On the render thread, where the textures live; the nodes that used them are gone by then.
        QObject::connect(
            window, &QQuickWindow::sceneGraphInvalidated, window, [window] { forget(window); }, Qt::DirectConnection);
        QObject::connect(
            window, &QObject::destroyed, window, [window] { forget(window); }, Qt::DirectConnection);
    }
    return pictures;
}

// The nine quads of a picture whose fixed borders are so many of its pixels, `scale` pixels to
// a unit of `bounds`: Qt's own nine-patch geometry rounds the picture's size to whole units,
// which shifts the corners at fractional scales.
void setPatchGeometry(QSGGeometry *geometry, QSGTexture *texture, const QRectF &bounds, const Cached &patch,
                      qreal scale)
{
    const QRectF tc = texture->normalizedTextureSubRect();
    const QSize pixels = texture->textureSize();
    if (patch.left + patch.right + patch.top + patch.bottom == 0 || pixels.isEmpty()) {
        geometry->allocate(4, 0);
        QSGGeometry::updateTexturedRectGeometry(geometry, bounds, tc);
        return;
    }
    const qreal xs[4] = {bounds.left(), bounds.left() + patch.left / scale, bounds.right() - patch.right / scale,
                         bounds.right()};
    const qreal us[4] = {tc.left(), tc.left() + tc.width() * patch.left / pixels.width(),
                         tc.right() - tc.width() * patch.right / pixels.width(), tc.right()};
    const qreal ys[4] = {bounds.top(), bounds.top() + patch.top / scale, bounds.bottom() - patch.bottom / scale,
                         bounds.bottom()};
    const qreal vs[4] = {tc.top(), tc.top() + tc.height() * patch.top / pixels.height(),
                         tc.bottom() - tc.height() * patch.bottom / pixels.height(), tc.bottom()};
    geometry->allocate(16, 28);
    QSGGeometry::TexturedPoint2D *vertex = geometry->vertexDataAsTexturedPoint2D();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            (vertex++)->set(float(xs[x]), float(ys[y]), float(us[x]), float(vs[y]));
    }
    // Three strips of quads, joined by repeated indices.
    quint16 *index = geometry->indexDataAsUShort();
    for (int row = 0; row < 3; ++row) {
        if (row > 0)
            *index++ = quint16(4 * row);
        for (int column = 0; column < 4; ++column) {
            *index++ = quint16(4 * row + column);
            *index++ = quint16(4 * row + column + 4);
        }
        if (row < 2)
            *index++ = quint16(4 * row + 3 + 4);
    }
}

bool fuzzyEqual(qreal a, qreal b)
{
    return std::abs(a - b) < 1e-6;
}

} // namespace

bool RoundedShape::Look::operator==(const Look &other) const
{
    return color == other.color && borderColor == other.borderColor && fuzzyEqual(borderWidth, other.borderWidth) &&
        fuzzyEqual(radius, other.radius) && shadowColor == other.shadowColor &&
        fuzzyEqual(shadowOffset, other.shadowOffset) && fuzzyEqual(shadowInset, other.shadowInset) &&
        fuzzyEqual(scale, other.scale) && fuzzyEqual(exactSize.width(), other.exactSize.width()) &&
        fuzzyEqual(exactSize.height(), other.exactSize.height());
}

size_t qHash(const RoundedShape::Look &look, size_t seed)
{
    return qHashMulti(seed, look.color.rgba(), look.borderColor.rgba(), qRound(look.borderWidth * 100),
                      qRound(look.radius * 100), look.shadowColor.rgba(), qRound(look.shadowOffset * 100),
                      qRound(look.shadowInset * 100), qRound(look.scale * 100), qRound(look.exactSize.width() * 100),
                      qRound(look.exactSize.height() * 100));
}

RoundedShape::Patch RoundedShape::patchFor(const Look &look)
{
    Patch patch;
    const qreal s = look.scale > 0 ? look.scale : 1;
    const bool dropped = look.shadowColor.alpha() > 0;
    const qreal dy = dropped ? std::max<qreal>(0, look.shadowOffset) : 0;
    const qreal dx = dropped ? std::max<qreal>(0, look.shadowInset) : 0;
    const qreal r = std::max<qreal>(0, look.radius);

    // The corners, with the drop's, are drawn as they are; the two middle rows and columns
    // are stretched, so the picture is the corners and two pixels.
    int width = 0, height = 0;
    if (look.exactSize.isEmpty()) {
        // A square corner still keeps its border out of the stretched middle.
        const qreal corner = std::max(r, std::max<qreal>(0, look.borderWidth));
        patch.left = patch.right = int(std::ceil((corner + dx) * s));
        patch.top = patch.bottom = int(std::ceil((corner + dy) * s));
        width = patch.left + 2 + patch.right;
        height = patch.top + 2 + patch.bottom;
    } else {
        // Too small to stretch: the picture is drawn at the item's own size.
        width = std::max(1, int(std::ceil(look.exactSize.width() * s)));
        height = std::max(1, int(std::ceil((look.exactSize.height() + dy) * s)));
    }
    patch.outside = QSizeF(0, dy * s);

    patch.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    patch.image.fill(Qt::transparent);
    QPainter painter(&patch.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    const qreal w = width / s;
    const qreal h = height / s - dy;
    painter.setPen(Qt::NoPen);
    if (dropped) {
        painter.setBrush(look.shadowColor);
        painter.drawRoundedRect(QRectF(dx, dy, w - 2 * dx, h), r, r);
    }
    const bool bordered = look.borderWidth > 0 && look.borderColor.alpha() > 0;
    if (bordered) {
        // The border inside the shape, as Qt Quick draws a Rectangle's.
        const qreal b = std::min(look.borderWidth, std::min(w, h) / 2);
        QPainterPath outer;
        outer.addRoundedRect(QRectF(0, 0, w, h), r, r);
        QPainterPath inner;
        const qreal ri = std::max<qreal>(0, r - b);
        inner.addRoundedRect(QRectF(b, b, w - 2 * b, h - 2 * b), ri, ri);
        if (look.color.alpha() > 0) {
            // Under the border's inner edge, so that no seam shows between fill and border.
            painter.setBrush(look.color);
            painter.drawPath(inner);
        }
        painter.setBrush(look.borderColor);
        painter.drawPath(outer.subtracted(inner));
    } else if (look.color.alpha() > 0) {
        painter.setBrush(look.color);
        painter.drawRoundedRect(QRectF(0, 0, w, h), r, r);
    }
    return patch;
}

RoundedShape::RoundedShape(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    _look.color = Qt::white;
    _look.borderColor = Qt::transparent;
    _look.shadowColor = Qt::transparent;
    // A new density means a new picture.
    connect(Units::instance(), &Units::dpChanged, this, &QQuickItem::update);
}

RoundedShape::~RoundedShape() = default;

void RoundedShape::changed()
{
    emit lookChanged();
    update();
}

namespace {

bool sameLook(const QColor &a, const QColor &b)
{
    return a == b;
}

bool sameLook(qreal a, qreal b)
{
    return fuzzyEqual(a, b);
}

} // namespace

template<class T>
void RoundedShape::setLook(T Look::*field, const T &value)
{
    if (sameLook(_look.*field, value))
        return;
    _look.*field = value;
    changed();
}

void RoundedShape::setColor(const QColor &color)
{
    setLook(&Look::color, color);
}

void RoundedShape::setBorderColor(const QColor &color)
{
    setLook(&Look::borderColor, color);
}

void RoundedShape::setBorderWidth(qreal width)
{
    setLook(&Look::borderWidth, width);
}

void RoundedShape::setRadius(qreal radius)
{
    setLook(&Look::radius, radius);
}

void RoundedShape::setShadowColor(const QColor &color)
{
    setLook(&Look::shadowColor, color);
}

void RoundedShape::setShadowOffset(qreal offset)
{
    setLook(&Look::shadowOffset, offset);
}

void RoundedShape::setShadowInset(qreal inset)
{
    setLook(&Look::shadowInset, inset);
}

qreal RoundedShape::deviceScale() const
{
    // Units of the item to the window's units (Root's scale, any scale between), then the
    // window's pixel ratio.
    const QPointF origin = mapToScene(QPointF(0, 0));
    const QPointF unit = mapToScene(QPointF(1, 0));
    const qreal toScene = std::hypot(unit.x() - origin.x(), unit.y() - origin.y());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const qreal scale = (toScene > 0 ? toScene : 1) * ratio;
    return std::max(SCALE_STEP, std::round(scale / SCALE_STEP) * SCALE_STEP);
}

RoundedShape::Look RoundedShape::effectiveLook(qreal scale) const
{
    Look look = _look;
    look.scale = scale;
    const qreal w = width(), h = height();
    look.radius = std::clamp<qreal>(look.radius, 0, std::max<qreal>(0, std::min(w, h) / 2));
    if (look.shadowColor.alpha() == 0) {
        look.shadowColor = Qt::transparent;
        look.shadowOffset = 0;
        look.shadowInset = 0;
    }
    if (look.borderWidth <= 0 || look.borderColor.alpha() == 0) {
        look.borderWidth = 0;
        look.borderColor = Qt::transparent;
    }
    // Corners that would overlap in the stretched picture: the item's own size is drawn.
    const qreal dx = std::max<qreal>(0, look.shadowInset), dy = std::max<qreal>(0, look.shadowOffset);
    const qreal corner = std::max(look.radius, look.borderWidth);
    if (2 * std::ceil((corner + dx) * scale) > w * scale || 2 * std::ceil((corner + dy) * scale) > h * scale)
        look.exactSize = QSizeF(w, h);
    return look;
}

QSGNode *RoundedShape::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGGeometryNode *>(old);
    QQuickWindow *win = window();
    if (!win || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    const qreal scale = deviceScale();
    const Look look = effectiveLook(scale);
    if (look.color.alpha() == 0 && look.borderWidth <= 0 && look.shadowColor.alpha() == 0) {
        delete node;
        return nullptr;
    }
    if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        // The software renderer draws only its own kinds of node: its nine-patch, which owns
        // its picture.
        if (old && !_softwareNode) {
            delete old;
            old = nullptr;
        }
        // Its nine-patch takes the picture's borders in pixels for the item's units too: the
        // picture is drawn at the item's size instead, and stretched nowhere.
        Look whole = look;
        whole.exactSize = size();
        auto *patchNode = static_cast<QSGNinePatchNode *>(old);
        if (!patchNode || !(whole == _softwareLook)) {
            const Patch patch = patchFor(whole);
            QSGTexture *texture = win->createTextureFromImage(patch.image);
            if (!texture) {
                delete patchNode;
                return nullptr;
            }
            if (!patchNode)
                patchNode = win->createNinePatchNode();
            patchNode->setTexture(texture);
            patchNode->setPadding(0, 0, 0, 0);
            _softwareLook = whole;
            _softwareOutside = patch.outside.height() / scale;
        }
        _softwareNode = true;
        patchNode->setDevicePixelRatio(scale);
        patchNode->setBounds(QRectF(0, 0, width(), height() + _softwareOutside));
        patchNode->update();
        return patchNode;
    }
    if (old && _softwareNode) {
        delete old;
        node = nullptr;
    }
    _softwareNode = false;
    WindowPictures *pictures = picturesOf(win);
    auto found = pictures->pictures.find(look);
    if (found == pictures->pictures.end()) {
        const Patch patch = patchFor(look);
        Cached cached;
        cached.texture = win->createTextureFromImage(patch.image);
        if (!cached.texture) {
            delete node;
            return nullptr;
        }
        cached.left = patch.left;
        cached.top = patch.top;
        cached.right = patch.right;
        cached.bottom = patch.bottom;
        cached.outside = patch.outside;
        found = pictures->pictures.insert(look, cached);
    }
    const Cached &cached = found.value();
    if (!node) {
        // Its own node rather than Qt's nine-patch node, which would own (and free) the shared
        // picture. Equal materials on one texture let the renderer batch every such shape.
        node = new QSGGeometryNode;
        node->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0));
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGTextureMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    auto *material = static_cast<QSGTextureMaterial *>(node->material());
    material->setTexture(cached.texture);
    material->setFiltering(QSGTexture::Linear);
    // The picture's pixels are `scale` to a unit of the item; the drop hangs under the item.
    const QRectF bounds(0, 0, width(), height() + cached.outside.height() / scale);
    setPatchGeometry(node->geometry(), cached.texture, bounds, cached, scale);
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

void RoundedShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void RoundedShape::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        update();
}
