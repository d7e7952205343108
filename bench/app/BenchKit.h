// What the screens' benchmarks set up alike: pictures drawn from a seed and served by the loopback
// service, its handshake answer, the kit started and signed in, the window at 480x800 design units
// drawn at one unit a pixel, and the median of runs. Header-only: each benchmark is its own program.
#pragma once

#include "LoopbackHttpServer.h"

#include "Root.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace BenchKit {

inline QByteArray encoded(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A disc on a flat colour, both from the seed.
inline QByteArray discJpeg(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 120, 220));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((seed * 71) % 360, 200, 160));
    painter.drawEllipse(QRect(QPoint(0, 0), size / 2));
    painter.end();
    return encoded(image, 80);
}

// A gradient with light spots: heavier to decode than a flat picture, like a photo.
inline QByteArray spottedJpeg(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 240));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 90) % 360, 160, 160));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 120));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i)
        painter.drawEllipse(QPointF((i * 97 + seed * 13) % size.width(), (i * 61 + seed * 29) % size.height()), 30, 30);
    painter.end();
    return encoded(image, 85);
}

inline CannedResponse picture(const QByteArray &jpeg)
{
    CannedResponse response = LoopbackHttpServer::xml(jpeg);
    response.contentType = "image/jpeg";
    return response;
}

// The handshake answer announcing `contexts` (id, alias).
inline QByteArray handshake(std::initializer_list<std::pair<int, const char *>> contexts)
{
    QByteArray xml = "<result><Options><version>0.0.1</version></Options>";
    for (const auto &[id, alias] : contexts)
        xml += "<Contexts><id>" + QByteArray::number(id) + "</id><alias>" + alias + "</alias></Contexts>";
    return xml + "</result>";
}

// A fresh kit and its handshake with `baseUrl`; false when it did not answer in time.
inline bool shakeHands(const QString &baseUrl)
{
    Orvane::reset();
    Orvane::init(nullptr);
    bool shaken = false;
    Orvane::dms()->init(baseUrl, QStringLiteral("1.0.0"), [&](const auto &) { shaken = true; });
    (void)QTest::qWaitFor([&] { return shaken; }, 5000);
    return shaken;
}

// Signs in through the kit; true once it answered, whatever its answer.
inline bool signIn(const QString &login, const QString &password)
{
    bool answered = false;
    Orvane::dms()->user()->login(login, password, [&](const auto &) { answered = true; });
    (void)QTest::qWaitFor([&] { return answered; }, 5000);
    return answered;
}

inline bool loadTexts()
{
    bool texts = false;
    Orvane::localisation()->load(Root::LANGUAGE_FILE, [&](const QVariant &) { texts = true; });
    (void)QTest::qWaitFor([&] { return texts; }, 5000);
    return texts;
}

// `window` at 480x800 and drawn, its components made by `engine`.
inline bool openWindow(QQmlEngine &engine, QQuickWindow &window)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    window.resize(480, 800);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// The application's own window, opening on `firstView` (its own first screen when empty), at
// 480x800 design units drawn at one unit a pixel; null when it did not load. Not shown yet.
inline QQuickWindow *loadMain(QQmlApplicationEngine &engine, const QString &firstView = {})
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    if (!firstView.isEmpty())
        engine.setInitialProperties({{QStringLiteral("firstView"), firstView}});
    engine.load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    Root *root = Root::instance();
    if (!window || !root)
        return nullptr;
    root->setDp(1);
    window->resize(480, 800);
    return window;
}

// One `--name value` option of the command line: its value kept at `least` or above.
struct Option
{
    Option(const char *name, int *value, int least) : name(name), count(value), countLeast(least) { }
    Option(const char *name, qreal *value, qreal least) : name(name), number(value), numberLeast(least) { }
    const char *name;
    int *count = nullptr;
    int countLeast = 0;
    qreal *number = nullptr;
    qreal numberLeast = 0;
};

// Sets each option given on the command line; the others keep their defaults. An option takes
// the argument after it as its value (none reads as 0); the last one given holds.
inline void readOptions(const QStringList &arguments, std::initializer_list<Option> options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        for (const Option &option : options) {
            if (arguments[i] != QLatin1String(option.name))
                continue;
            const QString value = arguments.value(++i);
            if (option.count)
                *option.count = std::max(option.countLeast, value.toInt());
            else
                *option.number = std::max(option.numberLeast, value.toDouble());
            break;
        }
    }
}

// The middle value (the upper one of an even count); -1 with no values.
inline double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace BenchKit
