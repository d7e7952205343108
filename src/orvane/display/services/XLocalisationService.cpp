/*
 * Loads the language file and answers text lookups from it. load() fetches the file through the
 * shared network manager, readTable() turns it into a map plus a list of keys in file order, and
 * both replace the previous ones together before the event goes out. Lookups through r() and tf()
 * work at any time and fall back to the key itself, so a screen shows something even before the
 * first load.
 */
#include "orvane/display/services/XLocalisationService.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XXML2JSONUtil.h"
#include "orvane/commun/helpers/XXmlRecordReader.h"
#include "orvane/commun/http/XHttp.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

XLocalisationService::XLocalisationService(QObject *parent) : QObject(parent) { }

namespace {

QUrl fileUrl(const QString &path)
{
    // Qt's network classes need the URL form of a resource path: ":/a.xml" becomes "qrc:/a.xml".
    if (path.startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + path);
    QUrl url(path);
    // "C:/a.xml" parses as a URL with the scheme "c", hence the length test.
    if (url.scheme().isEmpty() || url.scheme().size() == 1) // a path, or a drive letter
        return QUrl::fromLocalFile(path);
    return url;
}

// A key element's text, also when it carried attributes.
QString textOf(const QVariant &value)
{
    // A missing key, a nested map or a list has no leaf text and gives the empty text, which r()
    // answers with the key.
    const QString *text = XXmlRecordReader::leafText(value);
    return text ? *text : QString();
}

} // namespace

// On a failed read or parse the previous table and keys stay in use and the callback is not
// called. When two loads overlap, the one that finishes last wins.
void XLocalisationService::load(const QString &path, Callback callback)
{
    QUrl url = fileUrl(path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("time"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    url.setQuery(query);
    QNetworkReply *reply = XHttp::network()->get(QNetworkRequest(url));
    reply->setParent(this);
    // With this service as the context object, the lambda cannot run once the service is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, callback] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        QVariantMap table;
        QStringList keys;
        if (!readTable(reply->readAll(), table, keys))
            return;
        // Stored before the dispatch, so a listener that calls r() already gets the new texts.
        _table = table;
        _keys = keys;
        Orvane::eventDispatcher()->dispatchEventWithCallBack(ON_FINISHED, callback, QVariant(table));
    });
}

bool XLocalisationService::readTable(const QByteArray &xml, QVariantMap &table, QStringList &keys)
{
    const QVariant root = XXML2JSONUtil::parse(xml);
    if (!root.isValid())
        return false;
    // A well-formed file without this table still succeeds, with an empty table and no keys.
    const QVariant nordwell = root.toMap().value(QStringLiteral("nordwell"));
    table = nordwell.toMap();
    // The mapping gives a map, which forgets the file's order; one more pass keeps it.
    keys.clear();
    QXmlStreamReader reader(xml);
    // The root is depth 1, the table depth 2 and its keys depth 3; anything deeper belongs to a
    // key's content and is skipped. A repeated key keeps its first position and is listed once.
    int depth = 0;
    bool inTable = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2)
                inTable = reader.name() == QLatin1String("nordwell");
            else if (depth == 3 && inTable && !keys.contains(reader.name().toString()))
                keys.append(reader.name().toString());
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return true;
}

QString XLocalisationService::r(const QString &key) const
{
    if (!_table)
        return key;
    const QString text = textOf(_table->value(key));
    return text.isEmpty() ? key : text;
}

QString XLocalisationService::tf(const QString &key) const
{
    return toRichText(r(key));
}

// Works in one pass, letting through only bold and line-break tags, which are rewritten in a fixed
// form. "<B >a</b> & <i>" gives "<b>a</b> &amp; &lt;i&gt;": the unknown tag is shown as text.
// Entities are not decoded, so a literal "&amp;" in the markup also appears as typed.
QString XLocalisationService::toRichText(const QString &markup)
{
    QString out;
    out.reserve(markup.size() + 16);
    int open = 0;
    for (qsizetype i = 0; i < markup.size();) {
        const QChar c = markup.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype end = markup.indexOf(QLatin1Char('>'), i);
            if (end > i) {
                QString tag = markup.mid(i + 1, end - i - 1).simplified().toLower();
                // Lets spaced forms such as "br /" match the names below.
                tag.remove(QLatin1Char(' '));
                if (tag == QLatin1String("b")) {
                    out += QLatin1String("<b>");
                    ++open;
                    i = end + 1;
                    continue;
                }
                if (tag == QLatin1String("/b")) {
                    // A closing tag with no open run is dropped, so the output never closes more
                    // than it opened.
                    if (open > 0) {
                        out += QLatin1String("</b>");
                        --open;
                    }
                    i = end + 1;
                    continue;
                }
                if (tag == QLatin1String("br") || tag == QLatin1String("br/")) {
                    out += QLatin1String("<br/>");
                    i = end + 1;
                    continue;
                }
            }
            out += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
        } else if (c == QLatin1Char('&')) {
            out += QLatin1String("&amp;");
        } else if (c == QLatin1Char('"')) {
            out += QLatin1String("&quot;");
        } else {
            out += c;
        }
        ++i;
    }
    // A bold run left open stops at the end of the text.
    while (open-- > 0)
        out += QLatin1String("</b>");
    return out;
}
