#pragma once
// The title and people searches look for a substring of a folded text: the stored titles and
// names and the query go through the same fold (fold()), so that "creme" finds "Crème brûlée"
// on either engine. A trigram index serves a query of three characters or more (SQLite: FTS5
// tables with the trigram tokenizer, kept in step by triggers; PostgreSQL: pg_trgm GIN
// indexes, which LIKE uses); a shorter query has no trigram to look up and reads a bounded
// stretch instead. What differs by engine is here.

#include "storage/Database.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace service {

class SearchIndex
{
public:
    // The shortest query the index serves, in characters (code points).
    static constexpr int kIndexedLength = 3;
    // A title query too short for the index looks at the newest nodes only, this many ids back
    // from where the page starts; a people query too short for it, at the first members by name.
    static constexpr int kScanNodes = 10000;
    static constexpr int kScanMembers = 10000;
    // A title search stops looking further back once it has examined this many index matches:
    // a text found in many titles the filters then refuse (another context, friends only)
    // costs this much at most.
    static constexpr int kTitleCandidates = 20000;
    // Up to this many members matching, the people search sorts them by name; beyond, matches
    // are common enough to walk the names in order and keep the first ones.
    static constexpr int kSortedMembers = 1000;

    explicit SearchIndex(Database &db) : m_db(db) { }

    // What the searches compare: case and accents dropped, as people type on a phone. The
    // compatibility decomposition (NFKD: "ﬁ" is "fi", a no-break space a space), every
    // non-spacing mark removed ("é" is "e"), then case folding; "œ", "æ" and "ß" are written
    // "oe", "ae" and "ss", and the typographic apostrophes ’ ‘ ʼ the plain one. Applied to
    // every stored title_fold, nicename_fold and username_fold and to every query.
    static QString fold(QStringView text);

    // Brings every stored title_fold, nicename_fold and username_fold to fold() of its text,
    // on the writing connection inside the schema's migration (stored under a former fold, or
    // left empty by the step that added the column); false and the engine's message on failure.
    static bool refoldStored(QSqlDatabase &db, Database::Engine engine, QString *error);

    static int length(QStringView text);
    static bool indexed(QStringView folded) { return length(folded) >= kIndexedLength; }

    // SQL true when `column` contains the next bound value as a substring (plain text: no
    // wildcard, no escape), whatever its length.
    QString containsSql(const QString &column) const;

    // SQLite finds an indexed query's rows through the index first (titleCandidates,
    // memberCandidates), then checks them with containsSql. PostgreSQL's planner uses the
    // index inside the statement itself: indexedContainsSql with indexedValue.
    bool candidatesFirst() const { return m_db.engine() == Database::Engine::Sqlite; }
    QString indexedContainsSql(const QString &column) const;
    QVariant indexedValue(const QString &folded) const;

    // Ids of the nodes whose folded title may contain the query, below `belowId`, newest
    // first, at most `limit`; every node that contains it is among them.
    QList<qint64> titleCandidates(const QString &folded, qint64 belowId, int limit);
    // Ids of the members whose folded name or user name may contain the query, at most `limit`.
    QList<qint64> memberCandidates(const QString &folded, int limit);

    // The query as one FTS5 phrase: always data, never query syntax.
    static QString ftsPhrase(const QString &text);
    // The query as a LIKE pattern for "contains", with \ as its escape character.
    static QString likePattern(const QString &text);

private:
    QList<qint64> ids(const QString &sql, const QVariantList &values);

    Database &m_db;
};

} // namespace service
