/*
 * Passes text lookups from QML to the localisation service and counts the language loads that
 * finish once the single instance exists.
 */
#include "views/Lang.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QTextDocumentFragment>

Lang::Lang(QObject *parent) : QObject(parent)
{
    Orvane::eventDispatcher()->addEventListener(XLocalisationService::ON_FINISHED,
                                                XListener(this, QByteArrayLiteral("Lang"), [this]() {
                                                    ++_revision;
                                                    emit revisionChanged();
                                                }));
}

Lang *Lang::instance()
{
    // Built on first use and never deleted, so the listener that holds its address stays valid.
    static Lang *lang = new Lang;
    return lang;
}

Lang *Lang::create(QQmlEngine *, QJSEngine *)
{
    Lang *lang = instance();
    // The QML engine would otherwise own the object and delete it with itself, while instance()
    // went on handing it out.
    QQmlEngine::setObjectOwnership(lang, QQmlEngine::CppOwnership);
    return lang;
}

QString Lang::r(const QString &key) const
{
    return Orvane::localisation()->r(key);
}

QString Lang::tf(const QString &key) const
{
    return Orvane::localisation()->tf(key);
}

QString Lang::plain(const QString &markup)
{
    // Without a tag or an entity there is nothing to decode, so the HTML parser is skipped and
    // only the blanks are tidied.
    if (!markup.contains(QLatin1Char('<')) && !markup.contains(QLatin1Char('&')))
        return markup.simplified();
    // Line breaks become blanks first: the fragment would otherwise glue the two lines.
    static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    QString text = markup;
    text.replace(breaks, QStringLiteral(" "));
    return QTextDocumentFragment::fromHtml(text).toPlainText().simplified();
}
