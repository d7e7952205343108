#pragma once
// Pictures of the demo community, drawn by the program: avatars, recipe photos (a bottle of
// liquid, drops, fruit) and news pictures. No file is downloaded or shipped for them.

#include <QColor>
#include <QImage>

namespace service::artwork {

QImage avatar(int seed, const QColor &base);
QImage recipe(int seed, const QColor &liquid, const QColor &fruit);
QImage news(int seed, const QColor &base);

} // namespace service::artwork
