#include "Root.h"

#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "skins/AccessibleItems.h"
#include "views/Units.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QResource>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {
QPointer<Root> s_instance;
QString s_serviceUrl = QString::fromUtf8(KelvaroSettings::serviceUrl);

// The start-up sequence: handshake, native services, then the connection screen or the feed.
const QString DEFAULT_FIRST_VIEW = QStringLiteral("StartView");
}

Root::Root(QQuickItem *parent) : ViewNavigator(parent)
{
    s_instance = this;
    // Qt Quick has installed its accessible interface by now: ours goes before it.
    AccessibleItems::install();
    _stage = new QQuickItem(this);
    _stage->setTransformOrigin(QQuickItem::TopLeft);
    _stage->setFlag(ItemIsFocusScope);
    _stage->setFocus(true);
    publishScale();
}

Root::~Root() = default;

Root *Root::instance()
{
    return s_instance;
}

void Root::setDp(qreal dp)
{
    _dpFixed = true;
    if (dp <= 0 || qFuzzyCompare(dp, _dp))
        return;
    _dp = dp;
    publishScale();
    layoutStage();
    emit dpChanged();
}

qreal Root::designWidth() const
{
    return width() / _dp;
}

qreal Root::designHeight() const
{
    return height() / _dp;
}

void Root::setFirstView(const QString &view)
{
    if (_firstView == view)
        return;
    _firstView = view;
    emit firstViewChanged();
}

void Root::setAutoStart(bool autoStart)
{
    if (_autoStart == autoStart)
        return;
    _autoStart = autoStart;
    emit autoStartChanged();
}

qreal Root::scaleFor(const QScreen *screen)
{
    return Units::scaleFor(screen);
}

QString Root::serviceUrl()
{
    return s_serviceUrl;
}

void Root::setServiceUrl(const QString &url)
{
    s_serviceUrl = url;
}

QString Root::normalisedServiceUrl(const QString &url, bool *ok)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const bool valid = parsed.isValid() && !parsed.host().isEmpty()
        && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"))
        && !parsed.hasQuery() && !parsed.hasFragment();
    if (ok)
        *ok = valid;
    if (!valid)
        return {};
    QString text = parsed.toString();
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

bool Root::configure(const QStringList &arguments, QString *error)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString value;
        if (argument == QLatin1String("--service")) {
            if (i + 1 >= arguments.size()) {
                if (error)
                    *error = QStringLiteral("--service attend l'adresse du service, par exemple http://127.0.0.1:8420/");
                return false;
            }
            value = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--service="))) {
            value = argument.mid(10);
        } else if (!argument.startsWith(QLatin1String("--"))) {
            continue; // Qt's own options (-platform offscreen, ...) are Qt's business
        } else {
            if (error)
                *error = QStringLiteral("Option inconnue : %1").arg(argument);
            return false;
        }
        bool ok = false;
        const QString url = normalisedServiceUrl(value, &ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("Adresse de service invalide : %1 (attendu http:// ou https:// suivi d'un hôte)").arg(value);
            return false;
        }
        s_serviceUrl = url;
    }
    return true;
}

bool Root::installFonts()
{
    static const char *const files[] = {
        ":/assets/fonts/Lato-Regular.ttf",
        ":/assets/fonts/Lato-Bold.ttf",
        ":/assets/fonts/Lato-Black.ttf",
        ":/assets/fonts/Lato-Italic.ttf",
        ":/assets/fonts/MaterialIcons-Regular.ttf",
    };
    static bool done = false;
    static bool all = true;
    if (done)
        return all;
    done = true;
    // The system's faces are listed first: a face added before them is overridden by a system
    // face of the same family and style (Debian's fonts-lato and its Material Icons as WOFF2,
    // which is decompressed again by every thread that draws with it), added after them it is
    // the one drawn.
    QFontDatabase::families();
    for (const char *file : files) {
        // Handed over as the bytes the resource holds: the faces are then read from there by
        // every thread, not copied out of the file by each one.
        const QResource resource(QString::fromLatin1(file));
        QByteArray data;
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
            data = QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size());
        else if (QFile face(QString::fromLatin1(file)); face.open(QIODevice::ReadOnly))
            data = face.readAll();
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0)
            all = false;
    }
    return all;
}

QQuickItem *Root::viewContainer()
{
    return _stage;
}

void Root::componentComplete()
{
    ViewNavigator::componentComplete();
    installFonts();
    followScreen(window());
    layoutStage();
    // While the window draws its first frame, the engine's loading thread reads the first
    // screen and the one that usually follows it.
    prepare({_firstView.isEmpty() ? DEFAULT_FIRST_VIEW : _firstView, QStringLiteral("ConnectionView")});
    // Once the window and every initial property are in place.
    QTimer::singleShot(0, this, &Root::start);
}

void Root::itemChange(ItemChange change, const ItemChangeData &value)
{
    ViewNavigator::itemChange(change, value);
    if (change == ItemSceneChange)
        followScreen(value.window);
}

void Root::followScreen(QQuickWindow *window)
{
    if (window == _window && window)
        return;
    disconnect(_screenWatch);
    for (const QMetaObject::Connection &c : std::as_const(_densityWatch))
        disconnect(c);
    _densityWatch.clear();
    _window = window;
    if (!window)
        return;
    const auto watchScreen = [this](QScreen *screen) {
        for (const QMetaObject::Connection &c : std::as_const(_densityWatch))
            disconnect(c);
        _densityWatch.clear();
        if (screen) {
            _densityWatch << connect(screen, &QScreen::physicalDotsPerInchChanged, this, &Root::rescale)
                          << connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Root::rescale);
        }
        rescale();
    };
    _screenWatch = connect(window, &QWindow::screenChanged, this, watchScreen);
    watchScreen(window->screen());
}

void Root::rescale()
{
    if (!_window)
        return;
    const qreal dp = _dpFixed ? _dp : scaleFor(_window->screen());
    const bool changed = !qFuzzyCompare(dp, _dp);
    _dp = dp;
    publishScale();
    if (changed) {
        layoutStage();
        emit dpChanged();
    }
}

void Root::publishScale()
{
    Units::instance()->setScale(_dp, _window ? _window->devicePixelRatio() : 1);
}

void Root::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    ViewNavigator::geometryChange(newGeometry, oldGeometry);
    layoutStage();
}

void Root::layoutStage()
{
    if (!_stage)
        return;
    _stage->setScale(_dp);
    _stage->setSize({width() / _dp, height() / _dp});
    layoutViews();
    emit designSizeChanged();
}

void Root::start()
{
    if (_started || !_autoStart)
        return;
    _started = true;
    // The texts must be there before the first screen reads them.
    QPointer<Root> self(this);
    if (QFile::exists(QStringLiteral(":/assets/langs/FR_fr.xml")) && !Orvane::localisation()->isLoaded()) {
        Orvane::localisation()->load(LANGUAGE_FILE, [self](const QVariant &) {
            if (self)
                self->openFirstView();
        });
    } else {
        openFirstView();
    }
}

void Root::openFirstView()
{
    if (depth() > 0)
        return;
    push(_firstView.isEmpty() ? DEFAULT_FIRST_VIEW : _firstView);
}
