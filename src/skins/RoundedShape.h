#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle with an optional border and an optional soft drop under it, drawn as one
// nine-patch of a small picture made once per look and shared by every item that looks the
// same. Cards, panels and button faces use it in place of an antialiased Rectangle with a
// radius and a second translucent Rectangle for its shadow: the antialiased outline is many
// thin triangles, costly to rasterise under a software renderer, while the nine-patch is nine
// quads, and items sharing a picture are drawn in one batch.
//
// The picture is drawn at the device's resolution (the item's scale to the window times the
// window's pixel ratio), so corners stay sharp at every density.
class RoundedShape : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY lookChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY lookChanged)
    // Kept to half the shorter side: a pill is `radius: height / 2`.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged)
    // The drop: the same shape under the item, moved down by shadowOffset and narrowed by
    // shadowInset on each side; none while shadowColor is transparent.
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY lookChanged)
    Q_PROPERTY(qreal shadowOffset READ shadowOffset WRITE setShadowOffset NOTIFY lookChanged)
    Q_PROPERTY(qreal shadowInset READ shadowInset WRITE setShadowInset NOTIFY lookChanged)

public:
    // What a picture is made from; equal looks share a picture.
    struct Look
    {
        QColor color;
        QColor borderColor;
        qreal borderWidth = 0;
        qreal radius = 0;
        QColor shadowColor;
        qreal shadowOffset = 0;
        qreal shadowInset = 0;
        qreal scale = 1; // device pixels per unit of the item
        QSizeF exactSize; // set when the item is too small for its corners to be stretched apart
        bool operator==(const Look &other) const;
    };

    // The nine-patch picture of `look`: its fixed borders in pixels (none for an exact size) and
    // how far it reaches past the item's right and bottom edges, in pixels (the drop).
    struct Patch
    {
        QImage image;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        QSizeF outside;
    };
    static Patch patchFor(const Look &look);

    explicit RoundedShape(QQuickItem *parent = nullptr);
    ~RoundedShape() override;

    QColor color() const { return _look.color; }
    void setColor(const QColor &color);
    QColor borderColor() const { return _look.borderColor; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return _look.borderWidth; }
    void setBorderWidth(qreal width);
    qreal radius() const { return _look.radius; }
    void setRadius(qreal radius);
    QColor shadowColor() const { return _look.shadowColor; }
    void setShadowColor(const QColor &color);
    qreal shadowOffset() const { return _look.shadowOffset; }
    void setShadowOffset(qreal offset);
    qreal shadowInset() const { return _look.shadowInset; }
    void setShadowInset(qreal inset);

    // The look as drawn at this size and scale (the radius kept to half the shorter side).
    Look effectiveLook(qreal scale) const;

signals:
    void lookChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void changed();
    // Sets one part of the look; a change redraws the item and tells the bindings.
    template<class T>
    void setLook(T Look::*field, const T &value);
    qreal deviceScale() const;

    Look _look;
    // What the software renderer's node shows (it keeps a picture of its own).
    bool _softwareNode = false;
    Look _softwareLook;
    qreal _softwareOutside = 0;
};

size_t qHash(const RoundedShape::Look &look, size_t seed = 0);
