/*
 * Reads a urlencoded request body in two stages that share no state. While the body arrives, the
 * scanner only counts separators and field bytes, so an oversized form is refused before anything
 * is decoded. Once it is whole, parse() splits and decodes it into a map, and the typed getters
 * convert a value each time they are asked, keeping an absent or blank variable apart from a
 * malformed one.
 */
#include "http/Form.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace service {

namespace {
QString decodeComponent(QByteArray part)
{
    // Plus signs go first: an encoded plus is still %2B here and survives, so "a%2Bb+c" gives "a+b
    // c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}
} // namespace

Form Form::parse(const QByteArray &body)
{
    Form form;
    for (const QByteArray &piece : body.split('&')) {
        if (piece.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives "b=c" for a; a piece without one is a
        // name with an empty value.
        const qsizetype eq = piece.indexOf('=');
        const QString name = decodeComponent(eq < 0 ? piece : piece.left(eq));
        const QString value = eq < 0 ? QString() : decodeComponent(piece.mid(eq + 1));
        if (!form.m_values.contains(name))
            form.m_values.insert(name, value);
    }
    return form;
}

bool FormScanner::feed(const char *data, qsizetype size)
{
    // Every separator counts, empty pieces too: splitting a body of bare "&" costs as much.
    const char *const end = data + size;
    while (data < end) {
        const char *amp = static_cast<const char *>(std::memchr(data, '&', size_t(end - data)));
        const char *stop = amp ? amp : end;
        // The count carries over between calls, as a field may be cut anywhere by the arriving
        // pieces; only a separator resets it.
        m_fieldBytes += stop - data;
        if (m_fieldBytes > m_limits.maxFieldBytes)
            return false;
        if (!amp)
            break;
        // N separators make N + 1 fields: with a limit of 1000, the 1000th "&" is refused.
        if (++m_separators >= m_limits.maxFields)
            return false;
        m_fieldBytes = 0;
        data = amp + 1;
    }
    return true;
}

QString Form::text(const QString &name, const QString &fallback) const
{
    auto it = m_values.constFind(name);
    return it == m_values.constEnd() ? fallback : *it;
}

std::optional<qint64> parseInteger(QStringView text)
{
    text = text.trimmed();
    // 20 characters hold a sign and the 19 digits of the largest 64-bit value; what still
    // overflows fails in toLongLong below.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    qsizetype i = 0;
    if (text.at(0) == u'-' || text.at(0) == u'+')
        i = 1;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < u'0' || text.at(j) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<qint64> Form::integer(const QString &name, qint64 fallback) const
{
    auto it = m_values.constFind(name);
    if (it == m_values.constEnd() || it->trimmed().isEmpty())
        return fallback;
    return parseInteger(*it);
}

std::optional<bool> Form::boolean(const QString &name, bool fallback) const
{
    auto it = m_values.constFind(name);
    if (it == m_values.constEnd() || it->trimmed().isEmpty())
        return fallback;
    const QString v = it->trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<QList<qint64>> Form::integerList(const QString &name, bool *present) const
{
    auto it = m_values.constFind(name);
    *present = it != m_values.constEnd() && !it->trimmed().isEmpty();
    if (!*present)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(it->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    if (array.size() > 100)
        return std::nullopt;
    QList<qint64> out;
    for (const QJsonValue &v : array) {
        if (!v.isDouble())
            return std::nullopt;
        // JSON numbers come as doubles: up to 9.0e15, below 2^53, whole numbers are exact. 2.0
        // passes as 2, while 1.5 casts to 1, differs and refuses the whole list.
        const double d = v.toDouble();
        // The range before the cast: a double outside qint64's has no integer to convert to.
        if (!(d >= -9.0e15 && d <= 9.0e15) || d != double(qint64(d)))
            return std::nullopt;
        out << qint64(d);
    }
    return out;
}

} // namespace service
