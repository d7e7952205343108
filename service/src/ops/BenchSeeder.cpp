#include "ops/BenchSeeder.h"

#include "storage/Database.h"
#include "ops/Records.h"
#include "security/Security.h"

#include <QRandomGenerator>

namespace service {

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
        const qint64 start = nowMs() - qint64(nodes) * 1000;
        Transaction t(m_db);
        for (int i = 1; i <= members; ++i) {
            const QString email = QStringLiteral("bench%1@bench.kelvaro.fr").arg(i);
            const QString nick = QStringLiteral("Membre %1").arg(i);
            m_db.exec(QStringLiteral("INSERT INTO members (id, email, email_norm, username, username_norm, nicename,"
                                     " nicename_fold, password_hash, editor, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {i, email, email, QStringLiteral("bench%1").arg(i), QStringLiteral("bench%1").arg(i), nick,
                       nick.toCaseFolded(), hash, i == 1 ? 1 : 0, start});
            if (i % 2 == 0) {
                m_db.exec(QStringLiteral("INSERT INTO member_metas (member_id, name, value, file, file_size) VALUES (?, 'AVATAR', '', ?, 20000)"),
                          {i, QString(security::randomFileStem() + QStringLiteral(".jpg"))});
            }
        }
        // Friendships: each member with a few neighbours, most accepted.
        for (int i = 1; i <= members; ++i) {
            for (int k = 1; k <= 2; ++k) {
                const int j = (i + k * 37) % members + 1;
                if (j == i)
                    continue;
                m_db.exec(QStringLiteral("INSERT OR IGNORE INTO friendships (user1_id, user2_id, lo, hi, status, created)"
                                         " VALUES (?, ?, ?, ?, ?, ?)"),
                          {i, j, qMin(i, j), qMax(i, j), k == 1 ? 1 : 0, start});
            }
        }
        QList<qint64> posts;
        for (int n = 1; n <= nodes; ++n) {
            const qint64 author = rng.bounded(members) + 1;
            const int pick = rng.bounded(100);
            const qint64 created = start + qint64(n) * 1000;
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
                parent = root = posts.at(posts.size() - 1 - rng.bounded(int(back)));
                QSqlQuery &q = m_db.exec(QStringLiteral("SELECT vis_scope, vis_owner FROM nodes WHERE id = ?"), {parent});
                q.next();
                visScope = scope = q.value(0).toInt();
                visOwner = q.value(1).toLongLong();
                q.finish();
            } else {
                receiver = rng.bounded(members) + 1;
                if (receiver == author)
                    receiver = author % members + 1;
                scope = visScope = 2;
            }
            const QString title = context == Receipts ? QStringLiteral("Recette n°%1 fraise vanille").arg(n)
                                  : context == News   ? QStringLiteral("Actualité n°%1").arg(n)
                                                      : QString();
            const QString content = QStringLiteral("Base 50/50, nicotine 3 mg/ml, arôme 10 %, maturation sept jours. Nœud %1.").arg(n);
            m_db.exec(QStringLiteral("INSERT INTO nodes (id, context_id, user_id, parent_id, receiver_id, root_id, title, title_fold,"
                                     " content, thumb, scope, vis_scope, vis_owner, published, created, updated)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"),
                      {n, context, author, parent, receiver, root, title, title.toCaseFolded(), content,
                       (context == News || context == Receipts) && rng.bounded(2) ? QString(security::randomFileStem() + QStringLiteral(".jpg")) : QString(),
                       scope, visScope, visOwner, created, created});
            if (context == News || context == Receipts) {
                posts << n;
                const int likes = rng.bounded(4);
                for (int l = 0; l < likes; ++l) {
                    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO likes (node_id, member_id, created) VALUES (?, ?, ?)"),
                              {n, qint64(rng.bounded(members) + 1), created + l});
                }
            }
        }
        t.commit();
        m_db.exec(QStringLiteral("ANALYZE"));
    } catch (const StorageError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace service
