/*
 * Fills an empty database with a small hand-written community: twelve members, their posts,
 * comments, likes, messages and friendships, with images drawn by artwork and stored through
 * MediaStore. seedIfEmpty() walks the fixed tables and calls Builder, which inserts each thing
 * and, where another member is concerned, the timeline entry that tells them. Those calls also
 * move a made-up clock forward, so the order of calls is the order of dates. Ids returned by
 * earlier calls feed later ones: members first, then posts, then what refers to them. Rows are
 * committed together at the end, while stored image files are removed by hand on failure.
 */
#include "ops/DemoSeeder.h"

#include "media/Artwork.h"
#include "storage/Database.h"
#include "storage/SearchIndex.h"
#include "media/MediaStore.h"
#include "ops/Records.h"
#include "security/Security.h"

#include <QColor>
#include <QStringList>

namespace service {

namespace {

// email, username, birth and sex are read as Latin-1 and must stay ASCII in this UTF-8 source;
// nicename and city are read as UTF-8 and may carry accents. An empty birth or sex means that no
// such detail is stored.
struct Person
{
    const char *email;
    const char *username;
    const char *nicename;
    const char *city;
    const char *birth;
    const char *sex;
    QColor color;
    bool editor;
};

// Same order as Who, which indexes the ids made from this table. The position also numbers the
// avatar, starting at 1.
const Person kPeople[] = {
    {"demo@kelvaro.fr", "camille", "Camille M.", "Lyon", "14/03/1991", "Femme", QColor(230, 120, 90), false},
    {"lucas@kelvaro.fr", "lucas", "Lucas B.", "Nantes", "02/07/1988", "Homme", QColor(80, 140, 220), false},
    {"manon@kelvaro.fr", "manon", "Manon P.", "Lille", "23/11/1994", "Femme", QColor(170, 90, 200), false},
    {"hugo@kelvaro.fr", "hugo", "Hugo D.", "Bordeaux", "09/01/1985", "Homme", QColor(60, 170, 120), false},
    {"chloe@kelvaro.fr", "chloe", "Chloé L.", "Marseille", "30/05/1992", "Femme", QColor(240, 170, 60), false},
    {"theo@kelvaro.fr", "theo", "Théo M.", "Toulouse", "17/08/1996", "Homme", QColor(90, 110, 160), false},
    {"lea@kelvaro.fr", "lea", "Léa S.", "Rennes", "05/12/1990", "Femme", QColor(220, 90, 140), false},
    {"nathan@kelvaro.fr", "nathan", "Nathan L.", "Strasbourg", "21/04/1987", "Homme", QColor(120, 160, 60), false},
    {"ines@kelvaro.fr", "ines", "Inès M.", "Nice", "12/09/1993", "Femme", QColor(60, 160, 180), false},
    {"julien@kelvaro.fr", "julien", "Julien G.", "Dijon", "28/02/1983", "Homme", QColor(180, 110, 70), false},
    {"sarah@kelvaro.fr", "sarah", "Sarah R.", "Grenoble", "07/06/1995", "Femme", QColor(150, 120, 210), false},
    {"redaction@kelvaro.fr", "redaction", "La rédaction Kelvaro", "Paris", "", "", QColor(40, 120, 140), true},
};

// Positions in kPeople. Inserting or moving a person there without the same change here gives
// posts and messages to the wrong member.
enum Who { Camille, Lucas, Manon, Hugo, Chloe, Theo, Lea, Nathan, Ines, Julien, Sarah, Redaction };

struct Recipe
{
    Who author;
    const char *title;
    const char *content;
    // Stored as it stands in both scope and vis_scope, and handed on to the comments under the
    // recipe.
    int scope;
    QColor liquid;
    QColor fruit;
};

// Positions matter: the first six are posted between the second and third news item, number 9 gets
// no photo, and comments and likes pick 0, 1, 2, 3, 5 and 8 by index. Reordering moves those
// effects to other recipes.
const Recipe kRecipes[] = {
    {Camille, "Fraise des bois & vanille",
     "Base 50/50 PG/VG, nicotine 3 mg/ml.\nArôme fraise des bois 8 %, vanille bourbon 2 %.\n"
     "Maturation : 7 jours à l'abri de la lumière. Tout en douceur, parfait pour la journée.",
     1, QColor(220, 70, 90), QColor(200, 30, 50)},
    {Lucas, "Menthe glaciale", "Base 70/30, nicotine 6 mg/ml.\nMenthe poivrée 6 %, chlorophylle 1 %, frais 1,5 %.\n"
                               "Prête en 48 heures. Attention, ça réveille !",
     1, QColor(90, 200, 170), QColor(60, 170, 90)},
    {Manon, "Citron meringué", "Base 50/50, nicotine 3 mg/ml.\nCitron jaune 5 %, meringue 4 %, biscuit 2 %.\n"
                               "Laisser reposer 10 jours : la meringue s'arrondit.",
     1, QColor(240, 220, 90), QColor(245, 210, 40)},
    {Hugo, "Tabac blond gourmand", "Base 60/40, nicotine 6 mg/ml.\nTabac blond 7 %, caramel 2 %, noisette 1 %.\n"
                                   "Steep de trois semaines, c'est long mais ça vaut le coup.",
     1, QColor(190, 140, 70), QColor(150, 100, 50)},
    {Chloe, "Pêche abricot", "Base 50/50, nicotine 0 mg/ml.\nPêche 6 %, abricot 4 %, une goutte de sucralose.\n"
                             "Fruitée et légère, idéale en été.",
     1, QColor(250, 160, 100), QColor(245, 140, 60)},
    {Camille, "Cassis givré", "Base 50/50, nicotine 3 mg/ml.\nCassis 7 %, frais 1 %.\n"
                              "Recette partagée avec mes amis seulement, à tester avant de la publier !",
     2, QColor(110, 40, 110), QColor(90, 20, 90)},
    {Theo, "Pomme verte acidulée", "Base 70/30, nicotine 3 mg/ml.\nPomme verte 8 %, acidulant 0,5 %.\nPrête tout de suite.",
     1, QColor(150, 210, 80), QColor(120, 190, 50)},
    {Lea, "Framboise litchi", "Base 50/50, nicotine 3 mg/ml.\nFramboise 5 %, litchi 5 %, rose 0,5 %.\n"
                              "Maturation une semaine.",
     1, QColor(230, 90, 130), QColor(210, 40, 90)},
    {Ines, "Mangue passion", "Base 50/50, nicotine 6 mg/ml.\nMangue 6 %, fruit de la passion 4 %.\nSoleil garanti.",
     1, QColor(250, 190, 60), QColor(240, 150, 30)},
    {Julien, "Crème brûlée", "Base 30/70, nicotine 3 mg/ml.\nCrème pâtissière 6 %, caramel brûlé 3 %, vanille 2 %.\n"
                             "Un mois de maturation pour un résultat bluffant.",
     1, QColor(220, 180, 110), QColor(200, 150, 80)},
    {Sarah, "Myrtille sauvage", "Base 50/50, nicotine 3 mg/ml.\nMyrtille 8 %, une pointe d'anis.\nMaturation 5 jours.",
     2, QColor(80, 90, 180), QColor(60, 60, 160)},
};

struct NewsItem
{
    Who author;
    const char *title;
    const char *content;
    int scope;
    QColor color;
};

// seedIfEmpty() picks entries 0, 1, 2 and 4 by position for comments and likes, so they must keep
// their places.
const NewsItem kNews[] = {
    {Redaction, "Bienvenue sur Kelvaro",
     "Partagez vos recettes, suivez celles de vos amis et calculez vos mélanges en quelques secondes. "
     "Bonne découverte à toutes et à tous !",
     0, QColor(40, 120, 140)},
    {Redaction, "Les bons réflexes de sécurité",
     "Gants et lunettes pour manipuler la nicotine, flacons étiquetés et rangés hors de portée des enfants : "
     "le DIY se pratique sereinement.",
     0, QColor(200, 80, 60)},
    {Hugo, "Atelier DIY à Bordeaux samedi",
     "On se retrouve samedi à 15 h pour échanger nos recettes et nos astuces de maturation. Apportez vos flacons !",
     1, QColor(90, 150, 90)},
    {Manon, "Bien conserver ses arômes",
     "À l'abri de la lumière, bouchon bien fermé et au frais : vos arômes gardent leur goût bien plus longtemps.",
     1, QColor(150, 100, 190)},
    {Lucas, "Sondage : votre base préférée ?",
     "50/50 pour la saveur ou 70/30 pour la vapeur ? Dites-le en commentaire !", 1, QColor(70, 120, 200)},
    {Redaction, "Nouveau : le calculateur de recettes",
     "Indiquez la base, le taux de nicotine voulu et vos arômes : l'application vous donne les millilitres et les "
     "gouttes de chaque ingrédient.",
     0, QColor(60, 140, 170)},
};

// Inserts demo content and remembers what later calls need: the author of each post and comment,
// the scope of each post and the names of stored files. A post must be created before it is
// commented on or liked, since the owner is looked up in these maps and not in the database.
class Builder
{
public:
    Builder(Database &db, MediaStore &media) : m_db(db), m_media(media) {}

    // Each call steps 37 to 43 minutes forward, in a cycle of seven that adds up to 280. The
    // seeding makes 69 calls, 2757 minutes in all, which from a start 46 hours (2760 minutes) back
    // ends three minutes before the present. Another dated event would pass it unless m_now starts
    // earlier.
    qint64 clock()
    {
        m_now += 37 * 60 * 1000 + (m_tick++ % 7) * 60 * 1000;
        return m_now;
    }

    qint64 member(const Person &p, const QString &hash, int seed)
    {
        const QString email = QString::fromLatin1(p.email);
        const QString nicename = QString::fromUtf8(p.nicename);
        const QString username = QString::fromLatin1(p.username);
        const qint64 id = m_db.insert(QStringLiteral("INSERT INTO members (email, email_norm, username, username_norm, username_fold,"
                                                        " nicename, nicename_fold, password_hash, editor, created)"
                                                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                         {email, email, username, username, SearchIndex::fold(username),
                                          nicename, SearchIndex::fold(nicename), hash, p.editor ? 1 : 0, clock()});
        const MediaStore::Stored avatar = m_media.storeImage(artwork::avatar(seed, p.color), 88);
        if (avatar.check != MediaStore::Check::Ok)
            throw StorageError("demo avatar could not be written");
        // Noted as soon as the file exists, so that a later failure can remove it.
        m_files << avatar.name;
        meta(id, QStringLiteral("AVATAR"), QString(), avatar.name, avatar.size);
        meta(id, QStringLiteral("ADRESSE"), QString::fromUtf8(p.city));
        // Tests the first character: an empty string, as for Redaction, adds no row.
        if (*p.birth)
            meta(id, QStringLiteral("DATE"), QString::fromLatin1(p.birth));
        if (*p.sex)
            meta(id, QStringLiteral("SEXE"), QString::fromLatin1(p.sex));
        return id;
    }

    void meta(qint64 member, const QString &name, const QString &value, const QString &file = QString(), qint64 size = 0)
    {
        m_db.exec(QStringLiteral("INSERT INTO member_metas (member_id, name, value, file, file_size) VALUES (?, ?, ?, ?, ?)"),
                  {member, name, value, file, size});
    }

    // A null image is allowed and leaves thumb empty; an image that cannot be stored stops the
    // seeding. The author becomes vis_owner, and author and scope are kept in the maps for the
    // comments and likes to come.
    qint64 post(qint64 author, int context, const QString &title, const QString &content, int scope, const QImage &photo)
    {
        QString thumb;
        if (!photo.isNull()) {
            const MediaStore::Stored stored = m_media.storeImage(photo);
            if (stored.check != MediaStore::Check::Ok)
                throw StorageError("demo photo could not be written");
            thumb = stored.name;
            m_files << thumb;
        }
        const qint64 at = clock();
        const qint64 id = m_db.insert(QStringLiteral("INSERT INTO nodes (context_id, user_id, title, title_fold, content, thumb, scope,"
                                                        " vis_scope, vis_owner, created, updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                         {context, author, title, SearchIndex::fold(title), content, thumb, scope, scope, author, at, at});
        m_authors.insert(id, author);
        m_scopes.insert(id, scope);
        return id;
    }

    // parent must be a post made by post(): it fills root_id as well, and a comment's own scope is
    // not kept for replies. Scope and owner are taken from the post, so Lucas commenting on
    // Camille's recipe stores Camille as vis_owner.
    qint64 comment(qint64 author, qint64 parent, const QString &content)
    {
        const qint64 at = clock();
        const qint64 owner = m_authors.value(parent);
        const int scope = m_scopes.value(parent, 1);
        const qint64 id = m_db.insert(QStringLiteral("INSERT INTO nodes (context_id, user_id, parent_id, root_id, content, scope,"
                                                        " vis_scope, vis_owner, created, updated) VALUES (3, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                         {author, parent, parent, content, scope, scope, owner, at, at});
        m_authors.insert(id, author);
        // Nobody is told of their own comment: Camille answering under her own recipe adds no
        // timeline entry.
        if (owner != author)
            timeline(owner, QStringLiteral("_COMMENTS"), author, id, -1, at);
        return id;
    }

    void like(qint64 member, qint64 node)
    {
        const qint64 at = clock();
        m_db.exec(QStringLiteral("INSERT INTO likes (node_id, member_id, created) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"), {node, member, at});
        // m_authors holds comments too, so a like on one reaches whoever wrote it.
        const qint64 owner = m_authors.value(node);
        if (owner != member)
            timeline(owner, QStringLiteral("_LIKES"), member, node, -1, at);
    }

    // One row serves both directions: asker and asked keep their roles in user1_id and user2_id,
    // while lo and hi hold the same pair sorted, so 7 asking 3 gives lo 3 and hi 7. The asked
    // member's timeline entry has the time of the request; if accepted, the asker's entry is dated
    // a minute later.
    void friendship(qint64 asker, qint64 asked, bool accepted)
    {
        const qint64 at = clock();
        m_db.exec(QStringLiteral("INSERT INTO friendships (user1_id, user2_id, lo, hi, status, created) VALUES (?, ?, ?, ?, ?, ?)"),
                  {asker, asked, qMin(asker, asked), qMax(asker, asked), accepted ? 1 : 0, at});
        timeline(asked, QStringLiteral("_FRIEND_ADD"), asker, -1, asker, at);
        if (accepted)
            timeline(asker, QStringLiteral("_FRIEND_VALID"), asked, -1, -1, at + 60 * 1000);
    }

    // The sender is vis_owner, and scope is fixed at 2. Both sides get a timeline entry for the
    // same node, each with the sender as actor, so a member also finds what they sent.
    void message(qint64 from, qint64 to, const QString &title, const QString &content)
    {
        const qint64 at = clock();
        const qint64 id = m_db.insert(QStringLiteral("INSERT INTO nodes (context_id, user_id, receiver_id, title, title_fold, content,"
                                                        " scope, vis_scope, vis_owner, created, updated) VALUES (4, ?, ?, ?, ?, ?, 2, 2, ?, ?, ?)"),
                                         {from, to, title, SearchIndex::fold(title), content, from, at, at});
        timeline(to, QStringLiteral("_MESSAGES"), from, id, -1, at);
        timeline(from, QStringLiteral("_MESSAGES"), from, id, -1, at);
    }

    // -1 in node or friendId stands for none: a friend request has no node, and only a request
    // carries a friendId.
    void timeline(qint64 member, const QString &action, qint64 actor, qint64 node, qint64 friendId, qint64 at)
    {
        m_db.exec(QStringLiteral("INSERT INTO timelines (member_id, action, actor_id, node_id, friend_id, created)"
                                 " VALUES (?, ?, ?, ?, ?, ?)"),
                  {member, action, actor, node, friendId, at});
    }

    const QStringList &files() const { return m_files; }

private:
    Database &m_db;
    MediaStore &m_media;
    qint64 m_now = nowMs() - 46LL * 3600 * 1000;
    int m_tick = 0;
    QHash<qint64, qint64> m_authors;
    QHash<qint64, int> m_scopes;
    QStringList m_files;
};

} // namespace

DemoSeeder::DemoSeeder(Database &db, MediaStore &media, const QString &password)
    : m_db(db), m_media(media), m_password(password)
{
}

// Unlike BenchSeeder::seed(), a database that has members already is a success: true is returned
// and nothing is added. error is written only when false is returned.
bool DemoSeeder::seedIfEmpty(QString *error)
{
    // Declared outside the try block so that the catch can still read the names of the files
    // stored so far.
    Builder b(m_db, m_media);
    try {
        if (m_db.scalar(QStringLiteral("SELECT count(*) FROM members")).toLongLong() > 0)
            return true;
        Transaction t(m_db);
        QList<qint64> id;
        int seed = 1;
        for (const Person &p : kPeople) {
            const QString hash = security::hashPassword(m_password);
            // Thrown as StorageError so that it takes the same path as a failed statement, with
            // the files removed.
            if (hash.isEmpty())
                throw StorageError("password hash failed");
            id << b.member(p, hash, seed++);
        }

        // Friendships in every state, seen from Camille: friends, a request she made, two
        // requests she received, and members she does not know yet.
        b.friendship(id[Camille], id[Lucas], true);
        b.friendship(id[Manon], id[Camille], true);
        b.friendship(id[Camille], id[Hugo], true);
        b.friendship(id[Chloe], id[Camille], true);
        b.friendship(id[Lucas], id[Manon], true);
        b.friendship(id[Hugo], id[Sarah], true);
        b.friendship(id[Julien], id[Ines], true);
        b.friendship(id[Ines], id[Sarah], false);
        b.friendship(id[Camille], id[Theo], false);

        QList<qint64> recipes, news;
        int photo = 1;
        for (const NewsItem &n : kNews) {
            news << b.post(id[n.author], News, QString::fromUtf8(n.title), QString::fromUtf8(n.content), n.scope,
                           artwork::news(photo++, n.color));
            // True once, as the list grows by one each turn. The first six recipes thus get dates
            // between the second and third news item.
            if (news.size() == 2) {
                for (int r = 0; r < 6; ++r) {
                    const Recipe &rc = kRecipes[r];
                    recipes << b.post(id[rc.author], Receipts, QString::fromUtf8(rc.title), QString::fromUtf8(rc.content),
                                      rc.scope, artwork::recipe(photo++, rc.liquid, rc.fruit));
                }
            }
        }
        for (int r = 6; r < int(std::size(kRecipes)); ++r) {
            const Recipe &rc = kRecipes[r];
            // Without a photo the counter is not advanced either: recipes 6, 7 and 8 use 13, 14
            // and 15, and recipe 10 takes 16.
            recipes << b.post(id[rc.author], Receipts, QString::fromUtf8(rc.title), QString::fromUtf8(rc.content), rc.scope,
                              r == 9 ? QImage() : artwork::recipe(photo++, rc.liquid, rc.fruit));
        }

        // Indexes are positions in kRecipes, as the recipes were appended in table order across
        // both loops.
        const qint64 fraise = recipes[0], menthe = recipes[1], citron = recipes[2], tabac = recipes[3], cassis = recipes[5];
        // Kept because a like further down goes to this comment.
        const qint64 c1 = b.comment(id[Lucas], fraise, QStringLiteral("Testée hier soir, une vraie réussite. Merci Camille !"));
        b.comment(id[Manon], fraise, QStringLiteral("Tu mets la vanille à combien de gouttes pour 10 ml ?"));
        b.comment(id[Camille], fraise, QStringLiteral("Environ 4 gouttes, mais goûte avant d'en rajouter."));
        b.comment(id[Hugo], menthe, QStringLiteral("Trop frais pour moi, je descends le frais à 1 %."));
        b.comment(id[Chloe], citron, QStringLiteral("Miam, je la fais ce week-end."));
        b.comment(id[Camille], tabac, QStringLiteral("Trois semaines de patience… je note !"));
        b.comment(id[Lucas], cassis, QStringLiteral("Excellente, tu devrais la partager avec tout le monde."));
        b.comment(id[Sarah], news[4], QStringLiteral("50/50 sans hésiter."));
        b.comment(id[Julien], news[4], QStringLiteral("70/30 pour moi, j'aime les gros nuages."));
        b.comment(id[Camille], news[2], QStringLiteral("Je passerai si je suis dans le coin !"));

        b.like(id[Lucas], fraise);
        b.like(id[Manon], fraise);
        b.like(id[Hugo], fraise);
        b.like(id[Chloe], fraise);
        b.like(id[Camille], menthe);
        b.like(id[Camille], citron);
        b.like(id[Theo], citron);
        b.like(id[Ines], tabac);
        b.like(id[Camille], news[0]);
        b.like(id[Lucas], news[1]);
        b.like(id[Sarah], recipes[8]);
        b.like(id[Camille], c1);
        b.like(id[Manon], cassis);

        b.message(id[Lucas], id[Camille], QStringLiteral("Ta recette"), QStringLiteral("Salut ! Tu me donnes ta recette de cassis givré en entier ?"));
        b.message(id[Camille], id[Lucas], QStringLiteral("Re: Ta recette"), QStringLiteral("Bien sûr, je te l'envoie ce soir avec les dosages."));
        b.message(id[Manon], id[Camille], QStringLiteral("Atelier"), QStringLiteral("On va ensemble à l'atelier de Hugo samedi ?"));
        b.message(id[Camille], id[Hugo], QStringLiteral("Samedi"), QStringLiteral("Je viendrai avec Manon, on apporte des flacons."));
        b.message(id[Hugo], id[Sarah], QStringLiteral("Myrtille"), QStringLiteral("Ta myrtille sauvage est top !"));
        // The clock puts the last nine dated events, from the like just above the messages on,
        // within six hours of now, so the update below leaves them unseen. These two requests and
        // the like after them must stay at the end for that.
        b.friendship(id[Lea], id[Camille], false);
        b.friendship(id[Nathan], id[Camille], false);
        b.like(id[Chloe], cassis);

        // What happened before the last hours counts as seen; the rest waits in the badge.
        m_db.exec(QStringLiteral("UPDATE timelines SET seen = 1 WHERE created < ?"), {nowMs() - 6LL * 3600 * 1000});
        t.commit();
        m_db.afterBulkLoad();
    } catch (const StorageError &e) {
        // The transaction covers rows, not files: without this the images would stay in the store
        // with no row naming them.
        for (const QString &file : b.files())
            m_media.remove(file);
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace service
