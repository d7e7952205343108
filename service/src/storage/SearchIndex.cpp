#include "storage/SearchIndex.h"

namespace service {

int SearchIndex::length(QStringView text)
{
    // The trigrams are of code points: a pair of surrogates is one character.
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString SearchIndex::containsSql(const QString &column) const
{
    if (m_db.engine() == Database::Engine::Postgres)
        return QStringLiteral("strpos(%1, ?) > 0").arg(column);
    return QStringLiteral("instr(%1, ?) > 0").arg(column);
}

QString SearchIndex::indexedContainsSql(const QString &column) const
{
    // The title index leaves empty titles out: saying so lets the planner use it.
    return QStringLiteral("(%1 <> '' AND %1 LIKE ? ESCAPE '\\')").arg(column);
}

QVariant SearchIndex::indexedValue(const QString &folded) const
{
    return likePattern(folded);
}

QString SearchIndex::ftsPhrase(const QString &text)
{
    // Inside an FTS5 string only the double quote means anything, doubled to stand for itself;
    // the trigram tokenizer then reads every character of it, spaces and operators included.
    QString phrase = text;
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

QString SearchIndex::likePattern(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 8);
    pattern += u'%';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

QList<qint64> SearchIndex::ids(const QString &sql, const QVariantList &values)
{
    QList<qint64> out;
    QSqlQuery &q = m_db.exec(sql, values);
    while (q.next())
        out << q.value(0).toLongLong();
    q.finish();
    return out;
}

QList<qint64> SearchIndex::titleCandidates(const QString &folded, qint64 belowId, int limit)
{
    Q_ASSERT(candidatesFirst());
    return ids(QStringLiteral("SELECT rowid FROM node_titles WHERE node_titles MATCH ? AND rowid < ?"
                              " ORDER BY rowid DESC LIMIT ?"),
               {ftsPhrase(folded), belowId, limit});
}

QList<qint64> SearchIndex::memberCandidates(const QString &folded, int limit)
{
    Q_ASSERT(candidatesFirst());
    return ids(QStringLiteral("SELECT rowid FROM member_names WHERE member_names MATCH ? LIMIT ?"),
               {ftsPhrase(folded), limit});
}

} // namespace service
