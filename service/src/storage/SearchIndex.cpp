#include "storage/SearchIndex.h"

#include <QSqlError>
#include <QSqlQuery>

namespace service {

QString SearchIndex::fold(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (QChar::category(code) != QChar::Mark_NonSpacing)
                bare.append(c).append(decomposed.at(i + 1));
            ++i;
        } else if (c.category() != QChar::Mark_NonSpacing) {
            bare.append(c);
        }
    }
    // Case folding comes after the decomposition, which can give capitals ("Ⅻ" is "XII").
    const QString folded = bare.toCaseFolded();
    QString out;
    out.reserve(folded.size() + 4);
    for (const QChar c : folded) {
        switch (c.unicode()) {
        case 0x00DF: // ß (and ẞ, folded to it)
            out += QLatin1String("ss");
            break;
        case 0x0153: // œ
            out += QLatin1String("oe");
            break;
        case 0x00E6: // æ
            out += QLatin1String("ae");
            break;
        case 0x2018: // ‘
        case 0x2019: // ’, which phones type for an apostrophe
        case 0x02BC: // ʼ
            out += u'\'';
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool SearchIndex::refoldStored(QSqlDatabase &db, Database::Engine engine, QString *error)
{
    // In batches by id, each read whole before its rows are written: the reading statement is
    // never open while the table changes under it, and memory stays bounded.
    constexpr int kBatch = 2000;
    struct Table
    {
        const char *select; // the id, then each text with its stored fold
        const char *update; // the folds in order, then the id
        int texts;
        bool trimmed; // names are folded as the operations fold them: trimmed first
    };
    const Table tables[] = {
        {"SELECT id, title, title_fold FROM nodes WHERE id > ? ORDER BY id LIMIT ?",
         "UPDATE nodes SET title_fold = ? WHERE id = ?", 1, false},
        {"SELECT id, nicename, nicename_fold, coalesce(username, ''), username_fold FROM members"
         " WHERE id > ? ORDER BY id LIMIT ?",
         "UPDATE members SET nicename_fold = ?, username_fold = ? WHERE id = ?", 2, true},
    };
    QSqlQuery read(db), write(db);
    read.setForwardOnly(true);
    auto failed = [error](const QSqlQuery &q) {
        *error = q.lastError().text();
        return false;
    };
    for (const Table &table : tables) {
        if (!read.prepare(QString::fromLatin1(table.select)) || !write.prepare(QString::fromLatin1(table.update)))
            return failed(read.lastError().isValid() ? read : write);
        qint64 last = 0;
        for (;;) {
            read.addBindValue(last);
            read.addBindValue(kBatch);
            if (!read.exec())
                return failed(read);
            QList<QVariantList> changed;
            int seen = 0;
            while (read.next()) {
                ++seen;
                last = read.value(0).toLongLong();
                QVariantList values;
                bool differs = false;
                for (int t = 0; t < table.texts; ++t) {
                    const QString text = read.value(1 + 2 * t).toString();
                    const QString now = fold(table.trimmed ? text.trimmed() : text);
                    differs = differs || now != read.value(2 + 2 * t).toString();
                    values << now;
                }
                if (differs)
                    changed << (values << last);
            }
            read.finish();
            for (const QVariantList &values : std::as_const(changed)) {
                for (const QVariant &v : values)
                    write.addBindValue(v);
                if (!write.exec())
                    return failed(write);
            }
            if (seen < kBatch)
                break;
        }
    }
    write.finish();
    if (engine == Database::Engine::Sqlite) {
        // The updates left the trigram tables in many small segments: merged into one again.
        for (const char *statement : {"INSERT INTO node_titles (node_titles) VALUES ('optimize')",
                                      "INSERT INTO member_names (member_names) VALUES ('optimize')"}) {
            if (!write.exec(QString::fromLatin1(statement)))
                return failed(write);
        }
    }
    return true;
}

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
