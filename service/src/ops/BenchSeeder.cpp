/*
 * Fills an empty database with generated members, friendships, nodes and likes, in amounts set by
 * two numbers. Rows go through BatchInsert, which gathers values and writes them as one long
 * statement per 256 rows. The seeding runs in three blocks inside one transaction, members first,
 * because the later rows name members by the ids given here, counted from 1. Random choices come
 * from one generator with a fixed start, so adding or moving a draw changes what is drawn after
 * it. Storage failures arrive as StorageError and turn into a false return with a message.
 */
#include "ops/BenchSeeder.h"

#include "ops/Records.h"
#include "security/Security.h"
#include "storage/Database.h"
#include "storage/SearchIndex.h"

#include <QRandomGenerator>

#include <cstdio>

namespace service {

namespace {

// Rows of one table written many at a time, one statement per batch: on a server each
// statement is a round trip, and a million rows one by one would take hours.
class BatchInsert
{
public:
    // The widest table here has 16 columns, so a full batch binds 256 * 16 = 4096 values.
    // Databases cap the parameters of one statement, so check that product before raising this or
    // adding columns.
    static constexpr int kRows = 256;

    // head is the statement up to VALUES and tail what follows the rows. Nothing is written on
    // destruction, so the owner must call flush() before this goes out of scope, or the last
    // incomplete batch is lost.
    BatchInsert(Database &db, const QString &head, int columns, const QString &tail = {})
        : m_db(db), m_head(head), m_tail(tail), m_columns(columns)
    { }

    // True when this row completed a batch, which was written.
    bool add(const QVariantList &row)
    {
        // flush() cuts the flat value list by m_columns, so one row of another length would shift
        // every value after it.
        Q_ASSERT(row.size() == m_columns);
        m_values += row;
        ++m_rows;
        if (!m_flushesItself || m_rows < kRows)
            return false;
        flush();
        return true;
    }

    // Rows that name rows of another batch wait until that one is written.
    void waitForOthers() { m_flushesItself = false; }

    // Writes what has gathered, in slices of kRows: 600 waiting rows go out as 256, 256 and 88.
    // More than one slice happens only after waitForOthers(), and with nothing waiting no
    // statement runs.
    void flush()
    {
        const qsizetype width = m_columns;
        for (qsizetype first = 0; first < m_rows; first += kRows) {
            const int rows = int(qMin<qsizetype>(kRows, m_rows - first));
            const QVariantList values = m_values.mid(first * width, rows * width);
            if (rows == kRows) {
                if (m_full.isEmpty())
                    m_full = statement(kRows);
                m_db.exec(m_full, values);
            } else {
                m_db.exec(statement(rows), values);
            }
        }
        m_values.clear();
        m_rows = 0;
    }

private:
    QString statement(int rows) const
    {
        QString one = QStringLiteral("(?");
        for (int c = 1; c < m_columns; ++c)
            one += QStringLiteral(", ?");
        one += u')';
        QStringList all(rows, one);
        return m_head + QStringLiteral(" VALUES ") + all.join(QStringLiteral(", ")) + m_tail;
    }

    Database &m_db;
    QString m_head;
    QString m_tail;
    int m_columns;
    int m_rows = 0;
    bool m_flushesItself = true;
    QVariantList m_values;
    QString m_full;
};

} // namespace

bool BenchSeeder::seed(int members, int nodes, QString *error)
{
    try {
        if (m_db.scalar(QStringLiteral("SELECT count(*) FROM members")).toLongLong() > 0) {
            *error = QStringLiteral("la base n'est pas vide");
            return false;
        }
        QRandomGenerator rng(20240501);
        // One hash for every member: hashing 10,000 passwords would take longer than the bench.
        const QString hash = security::hashPassword(QStringLiteral("bench"));
        // Nodes are one second apart and the last is dated now: with 1000 nodes the first lies 999
        // seconds back.
        const qint64 start = nowMs() - qint64(nodes) * 1000;
        Transaction t(m_db);
        {
            BatchInsert people(
                m_db,
                QStringLiteral("INSERT INTO members (id, email, email_norm, username, username_norm, username_fold,"
                               " nicename, nicename_fold, password_hash, editor, created)"),
                11);
            BatchInsert avatars(
                m_db, QStringLiteral("INSERT INTO member_metas (member_id, name, value, file, file_size)"), 5);
            for (int i = 1; i <= members; ++i) {
                const QString email = QStringLiteral("bench%1@bench.kelvaro.fr").arg(i);
                const QString nick = QStringLiteral("Membre %1").arg(i);
                const QString username = QStringLiteral("bench%1").arg(i);
                people.add({i, email, email, username, username, SearchIndex::fold(username), nick,
                            SearchIndex::fold(nick), hash, i == 1 ? 1 : 0, start});
                // An avatar row must not be written before its member. Every second member has
                // one, so the 256th avatar comes with member 512, whose own batch add() has just
                // written.
                if (i % 2 == 0) {
                    avatars.add({i, QStringLiteral("AVATAR"), QString(),
                                 QString(security::randomFileStem() + QStringLiteral(".jpg")), 20000});
                }
            }
            people.flush();
            avatars.flush();
        }
        {
            // Friendships: each member with a few neighbours, most accepted.
            BatchInsert friends(m_db,
                                QStringLiteral("INSERT INTO friendships (user1_id, user2_id, lo, hi, status, created)"),
                                6, QStringLiteral(" ON CONFLICT DO NOTHING"));
            for (int i = 1; i <= members; ++i) {
                for (int k = 1; k <= 2; ++k) {
                    // With 100 members, member 1 gets 39 and 76, and member 80 wraps round to 18
                    // and 55. Small counts can lead back to the member itself (38 members, k = 1)
                    // or to the same pair from the other side (76 members: 1 to 39, 39 to 1),
                    // hence the test below and the conflict clause.
                    const int j = (i + k * 37) % members + 1;
                    if (j == i)
                        continue;
                    friends.add({i, j, qMin(i, j), qMax(i, j), k == 1 ? 1 : 0, start});
                }
            }
            friends.flush();
        }
        {
            BatchInsert rows(
                m_db,
                QStringLiteral(
                    "INSERT INTO nodes (id, context_id, user_id, parent_id, receiver_id, root_id, title,"
                    " title_fold, content, thumb, scope, vis_scope, vis_owner, published, created, updated)"),
                16);
            BatchInsert likes(m_db, QStringLiteral("INSERT INTO likes (node_id, member_id, created)"), 3,
                              QStringLiteral(" ON CONFLICT DO NOTHING"));
            // A like names a node already written.
            likes.waitForOthers();
            // What a comment takes from its post, kept here rather than read back.
            struct Post
            {
                qint64 id;
                int visScope;
                qint64 visOwner;
            };
            QList<Post> posts;
            // At least 1, since n % step below would divide by zero with fewer than 10 nodes.
            const int step = qMax(1, nodes / 10);
            for (int n = 1; n <= nodes; ++n) {
                const qint64 author = rng.bounded(members) + 1;
                const int pick = rng.bounded(100);
                const qint64 created = start + qint64(n) * 1000;
                // Out of 100 draws: 35 News, 35 Receipts, 22 Comments and 8 Messages on average.
                // Until a first post exists a comment would have no parent, so the last two kinds
                // become Receipts.
                int context = pick < 35 ? News : pick < 70 ? Receipts : pick < 92 ? Comments : Messages;
                if (posts.isEmpty() && context != News && context != Receipts)
                    context = Receipts;
                qint64 parent = -1, receiver = -1, root = -1, visOwner = author;
                int scope = 1, visScope = 1;
                if (context == News || context == Receipts) {
                    const int s = rng.bounded(100);
                    scope = visScope = s < 5 ? 0 : s < 80 ? 1 : 2;
                } else if (context == Comments) {
                    // Comments go to recent posts, as they do in a living feed.
                    const qsizetype back = qMin<qsizetype>(posts.size(), 2000);
                    // back is at least 1 here, and the draw runs from 0 to back - 1: with 5000
                    // posts the index falls between 3000 and 4999.
                    const Post &post = posts.at(posts.size() - 1 - rng.bounded(int(back)));
                    parent = root = post.id;
                    visScope = scope = post.visScope;
                    // A comment takes its visibility from the post, so the owner stored is the
                    // post's author and not the commenter.
                    visOwner = post.visOwner;
                } else {
                    receiver = rng.bounded(members) + 1;
                    if (receiver == author)
                        receiver = author % members + 1;
                    scope = visScope = 2;
                }
                const QString title = context == Receipts ? QStringLiteral("Recette n°%1 fraise vanille").arg(n)
                    : context == News                     ? QStringLiteral("Actualité n°%1").arg(n)
                                                          : QString();
                const QString content =
                    QStringLiteral("Base 50/50, nicotine 3 mg/ml, arôme 10 %, maturation sept jours. Nœud %1.").arg(n);
                const bool withPhoto = (context == News || context == Receipts) && rng.bounded(2);
                const bool written = rows.add(
                    {n, context, author, parent, receiver, root, title, SearchIndex::fold(title), content,
                     withPhoto ? QString(security::randomFileStem() + QStringLiteral(".jpg")) : QString(), scope,
                     visScope, visOwner, 1, created, created});
                // Nodes up to n are written now, so the gathered likes can follow. Those of n
                // itself are added below and wait for the next batch.
                if (written)
                    likes.flush();
                if (context == News || context == Receipts) {
                    posts << Post{n, visScope, visOwner};
                    const int count = rng.bounded(4);
                    QList<qint64> likers;
                    for (int l = 0; l < count; ++l) {
                        const qint64 member = rng.bounded(members) + 1;
                        if (likers.contains(member))
                            continue;
                        likers << member;
                        likes.add({n, member, created + l});
                    }
                }
                if (n % step == 0 && nodes >= 100000) {
                    std::fprintf(stderr, "kelvaro-service: banc d'essai : %d %% des nœuds\n",
                                 int(qint64(n) * 100 / nodes));
                    std::fflush(stderr);
                }
            }
            rows.flush();
            likes.flush();
        }
        t.commit();
        m_db.afterBulkLoad();
    } catch (const StorageError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace service
