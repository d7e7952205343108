#include "storage/sqlite/SqliteSchema.h"

namespace service::sqlite {

namespace {

// Each entry brings the schema from version i to i + 1. Never edit a released entry: add one.
const char *const kMigrations[] = {
    // 1: members, sessions, contexts, nodes, metas, likes, friendships, timelines, statistics.
    R"SQL(
CREATE TABLE members (
    id INTEGER PRIMARY KEY,
    email TEXT,
    email_norm TEXT UNIQUE,
    username TEXT NOT NULL DEFAULT '',
    username_norm TEXT,
    nicename TEXT NOT NULL DEFAULT '',
    nicename_fold TEXT NOT NULL DEFAULT '',
    password_hash TEXT,
    reset_hash TEXT,
    reset_expires INTEGER,
    facebook_id TEXT UNIQUE,
    editor INTEGER NOT NULL DEFAULT 0,
    disabled INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE UNIQUE INDEX members_username ON members(username_norm) WHERE username_norm IS NOT NULL;

CREATE TABLE sessions (
    token_hash BLOB PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    created INTEGER NOT NULL,
    last_used INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_member ON sessions(member_id);

CREATE TABLE member_metas (
    id INTEGER PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL DEFAULT '',
    file TEXT NOT NULL DEFAULT '',
    file_size INTEGER NOT NULL DEFAULT 0,
    UNIQUE (member_id, name)
);

CREATE TABLE contexts (
    id INTEGER PRIMARY KEY,
    alias TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL
);
INSERT INTO contexts (id, alias, title) VALUES
    (1, 'NEWS', 'Actualités'),
    (2, 'RECEIPTS', 'Recettes'),
    (3, '_COMMENTS', 'Commentaires'),
    (4, '_MESSAGES', 'Messages'),
    (5, '_REPORTING', 'Signalements');

CREATE TABLE nodes (
    id INTEGER PRIMARY KEY,
    context_id INTEGER NOT NULL REFERENCES contexts(id),
    user_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    parent_id INTEGER NOT NULL DEFAULT -1,
    receiver_id INTEGER NOT NULL DEFAULT -1,
    root_id INTEGER NOT NULL DEFAULT -1,
    title TEXT NOT NULL DEFAULT '',
    title_fold TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    thumb TEXT NOT NULL DEFAULT '',
    scope INTEGER NOT NULL DEFAULT 1,
    vis_scope INTEGER NOT NULL DEFAULT 1,
    vis_owner INTEGER NOT NULL,
    published INTEGER NOT NULL DEFAULT 1,
    receiver_hidden INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL,
    updated INTEGER NOT NULL
);
CREATE INDEX nodes_context ON nodes(context_id, id);
CREATE INDEX nodes_user ON nodes(user_id, id);
CREATE INDEX nodes_parent ON nodes(parent_id, id) WHERE parent_id <> -1;
CREATE INDEX nodes_receiver ON nodes(receiver_id, id) WHERE receiver_id <> -1;
CREATE INDEX nodes_root ON nodes(root_id) WHERE root_id <> -1;

CREATE TABLE node_metas (
    id INTEGER PRIMARY KEY,
    node_id INTEGER NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL DEFAULT '',
    file TEXT NOT NULL DEFAULT ''
);
CREATE INDEX node_metas_node ON node_metas(node_id, name);

CREATE TABLE likes (
    node_id INTEGER NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    created INTEGER NOT NULL,
    PRIMARY KEY (node_id, member_id)
) WITHOUT ROWID;

CREATE TABLE friendships (
    id INTEGER PRIMARY KEY,
    user1_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    user2_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    lo INTEGER NOT NULL,
    hi INTEGER NOT NULL,
    status INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL,
    UNIQUE (lo, hi)
);
CREATE INDEX friendships_user1 ON friendships(user1_id);
CREATE INDEX friendships_user2 ON friendships(user2_id);

CREATE TABLE timelines (
    id INTEGER PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    actor_id INTEGER NOT NULL,
    node_id INTEGER NOT NULL DEFAULT -1,
    friend_id INTEGER NOT NULL DEFAULT -1,
    seen INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE INDEX timelines_member ON timelines(member_id, id);
CREATE INDEX timelines_unseen ON timelines(member_id) WHERE seen = 0;
CREATE INDEX timelines_node ON timelines(node_id) WHERE node_id <> -1;

CREATE TABLE stats (
    id INTEGER PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    context_id INTEGER NOT NULL REFERENCES contexts(id),
    count INTEGER NOT NULL DEFAULT 0,
    date INTEGER NOT NULL,
    UNIQUE (member_id, context_id)
);
)SQL",

    // 2: counters kept on each node by triggers, so that a page asks for likes, comments and
    // metas only of the nodes that have some; comments found by parent and context at once.
    R"SQL(
ALTER TABLE nodes ADD COLUMN count_likes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE nodes ADD COLUMN count_comments INTEGER NOT NULL DEFAULT 0;
ALTER TABLE nodes ADD COLUMN count_metas INTEGER NOT NULL DEFAULT 0;
UPDATE nodes SET
    count_likes = (SELECT count(*) FROM likes l WHERE l.node_id = nodes.id),
    count_comments = (SELECT count(*) FROM nodes c WHERE c.parent_id = nodes.id AND c.parent_id <> -1 AND c.context_id = 3),
    count_metas = (SELECT count(*) FROM node_metas m WHERE m.node_id = nodes.id);
DROP INDEX nodes_parent;
CREATE INDEX nodes_parent ON nodes(parent_id, context_id, id) WHERE parent_id <> -1;
CREATE TRIGGER likes_added AFTER INSERT ON likes BEGIN
    UPDATE nodes SET count_likes = count_likes + 1 WHERE id = NEW.node_id;
END;
CREATE TRIGGER likes_removed AFTER DELETE ON likes BEGIN
    UPDATE nodes SET count_likes = count_likes - 1 WHERE id = OLD.node_id;
END;
CREATE TRIGGER metas_added AFTER INSERT ON node_metas BEGIN
    UPDATE nodes SET count_metas = count_metas + 1 WHERE id = NEW.node_id;
END;
CREATE TRIGGER metas_removed AFTER DELETE ON node_metas BEGIN
    UPDATE nodes SET count_metas = count_metas - 1 WHERE id = OLD.node_id;
END;
CREATE TRIGGER comments_added AFTER INSERT ON nodes WHEN NEW.context_id = 3 AND NEW.parent_id <> -1 BEGIN
    UPDATE nodes SET count_comments = count_comments + 1 WHERE id = NEW.parent_id;
END;
CREATE TRIGGER comments_removed AFTER DELETE ON nodes WHEN OLD.context_id = 3 AND OLD.parent_id <> -1 BEGIN
    UPDATE nodes SET count_comments = count_comments - 1 WHERE id = OLD.parent_id;
END;
)SQL",

    // 3: the one-time token that the register answer carries for the registration avatar, kept
    // as its SHA-256 like a session's; NULL once used (or for accounts older than this).
    R"SQL(
ALTER TABLE members ADD COLUMN register_token_hash BLOB;
)SQL",

    // 4: trigram indexes for the title and people searches, so that a substring of three
    // characters or more is found without reading every title or every member; kept in step
    // with their tables by triggers. Case-sensitive: the searched columns are folded already.
    R"SQL(
CREATE VIRTUAL TABLE node_titles USING fts5(title_fold, content='nodes', content_rowid='id', tokenize='trigram case_sensitive 1');
INSERT INTO node_titles (rowid, title_fold) SELECT id, title_fold FROM nodes WHERE title_fold <> '';
INSERT INTO node_titles (node_titles) VALUES ('optimize');
CREATE TRIGGER node_titles_added AFTER INSERT ON nodes WHEN NEW.title_fold <> '' BEGIN
    INSERT INTO node_titles (rowid, title_fold) VALUES (NEW.id, NEW.title_fold);
END;
CREATE TRIGGER node_titles_removed AFTER DELETE ON nodes WHEN OLD.title_fold <> '' BEGIN
    INSERT INTO node_titles (node_titles, rowid, title_fold) VALUES ('delete', OLD.id, OLD.title_fold);
END;
CREATE TRIGGER node_titles_changed AFTER UPDATE OF title_fold ON nodes WHEN OLD.title_fold <> NEW.title_fold BEGIN
    INSERT INTO node_titles (node_titles, rowid, title_fold) SELECT 'delete', OLD.id, OLD.title_fold WHERE OLD.title_fold <> '';
    INSERT INTO node_titles (rowid, title_fold) SELECT NEW.id, NEW.title_fold WHERE NEW.title_fold <> '';
END;
CREATE VIRTUAL TABLE member_names USING fts5(nicename_fold, username_norm, content='members', content_rowid='id', tokenize='trigram case_sensitive 1');
INSERT INTO member_names (rowid, nicename_fold, username_norm) SELECT id, nicename_fold, username_norm FROM members;
INSERT INTO member_names (member_names) VALUES ('optimize');
CREATE TRIGGER member_names_added AFTER INSERT ON members BEGIN
    INSERT INTO member_names (rowid, nicename_fold, username_norm) VALUES (NEW.id, NEW.nicename_fold, NEW.username_norm);
END;
CREATE TRIGGER member_names_removed AFTER DELETE ON members BEGIN
    INSERT INTO member_names (member_names, rowid, nicename_fold, username_norm) VALUES ('delete', OLD.id, OLD.nicename_fold, OLD.username_norm);
END;
CREATE TRIGGER member_names_changed AFTER UPDATE OF nicename_fold, username_norm ON members BEGIN
    INSERT INTO member_names (member_names, rowid, nicename_fold, username_norm) VALUES ('delete', OLD.id, OLD.nicename_fold, OLD.username_norm);
    INSERT INTO member_names (rowid, nicename_fold, username_norm) VALUES (NEW.id, NEW.nicename_fold, NEW.username_norm);
END;
CREATE INDEX members_name ON members(nicename_fold, id);
)SQL",

    // 5: what every instance must see alike: the guess counters of the throttle (per kind:
    // wrong passwords per account and per address, reset mails per address) and the service's
    // own settings (the version announced at the handshake and its links).
    R"SQL(
CREATE TABLE throttle_counts (
    kind TEXT NOT NULL,
    throttle_key TEXT NOT NULL,
    attempts INTEGER NOT NULL,
    last_attempt INTEGER NOT NULL,
    PRIMARY KEY (kind, throttle_key)
) WITHOUT ROWID;
CREATE INDEX throttle_counts_last ON throttle_counts(kind, last_attempt);
CREATE TABLE service_settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;
)SQL",

    // 6: the searches ignore accents as well as case. The user name gets a folded column of
    // its own (username_norm, case only, stays the name's identity at sign-in), which the
    // people index takes in its place; the step's code then folds every title and name again
    // (storage/SearchIndex), the triggers keeping both indexes in step.
    R"SQL(
ALTER TABLE members ADD COLUMN username_fold TEXT NOT NULL DEFAULT '';
DROP TRIGGER member_names_added;
DROP TRIGGER member_names_removed;
DROP TRIGGER member_names_changed;
DROP TABLE member_names;
CREATE VIRTUAL TABLE member_names USING fts5(nicename_fold, username_fold, content='members', content_rowid='id', tokenize='trigram case_sensitive 1');
INSERT INTO member_names (rowid, nicename_fold, username_fold) SELECT id, nicename_fold, username_fold FROM members;
CREATE TRIGGER member_names_added AFTER INSERT ON members BEGIN
    INSERT INTO member_names (rowid, nicename_fold, username_fold) VALUES (NEW.id, NEW.nicename_fold, NEW.username_fold);
END;
CREATE TRIGGER member_names_removed AFTER DELETE ON members BEGIN
    INSERT INTO member_names (member_names, rowid, nicename_fold, username_fold) VALUES ('delete', OLD.id, OLD.nicename_fold, OLD.username_fold);
END;
CREATE TRIGGER member_names_changed AFTER UPDATE OF nicename_fold, username_fold ON members BEGIN
    INSERT INTO member_names (member_names, rowid, nicename_fold, username_fold) VALUES ('delete', OLD.id, OLD.nicename_fold, OLD.username_fold);
    INSERT INTO member_names (rowid, nicename_fold, username_fold) VALUES (NEW.id, NEW.nicename_fold, NEW.username_fold);
END;
)SQL",

    // 7: the change log. Every commit that changes what a lane keeps between requests (pages,
    // sessions, members) leaves rows here, written by triggers whoever writes (a lane, another
    // instance, the administration options, someone with the file open): a node and where it
    // hangs, a member shown in pages, a friendship's two members, a session that ended or went
    // back in time. Lanes read the rows after the last id they read and drop only what those
    // touched; a write transaction holds the whole file, so ids come in commit order, and
    // AUTOINCREMENT never gives an id twice, pruned rows included. Likes and node metas that
    // come and go move their node's counters, which logs the node.
    R"SQL(
CREATE TABLE changes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind INTEGER NOT NULL,
    item INTEGER NOT NULL,
    context INTEGER NOT NULL DEFAULT 0,
    parent INTEGER NOT NULL DEFAULT -1,
    root INTEGER NOT NULL DEFAULT -1,
    created INTEGER NOT NULL DEFAULT (CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))
);
CREATE TRIGGER nodes_logged_added AFTER INSERT ON nodes BEGIN
    INSERT INTO changes (kind, item, context, parent, root) VALUES (1, NEW.id, NEW.context_id, NEW.parent_id, NEW.root_id);
END;
CREATE TRIGGER nodes_logged_changed AFTER UPDATE ON nodes BEGIN
    INSERT INTO changes (kind, item, context, parent, root) VALUES (1, OLD.id, OLD.context_id, OLD.parent_id, OLD.root_id);
    INSERT INTO changes (kind, item, context, parent, root) SELECT 1, NEW.id, NEW.context_id, NEW.parent_id, NEW.root_id
        WHERE NEW.id <> OLD.id OR NEW.context_id <> OLD.context_id OR NEW.parent_id <> OLD.parent_id OR NEW.root_id <> OLD.root_id;
END;
CREATE TRIGGER nodes_logged_published AFTER UPDATE OF published ON nodes WHEN NEW.published <> OLD.published BEGIN
    INSERT INTO changes (kind, item, context, parent, root) SELECT DISTINCT 1, -1, 3, c.parent_id, c.root_id FROM nodes c
        WHERE c.root_id = NEW.id AND c.root_id <> -1;
END;
CREATE TRIGGER nodes_logged_removed AFTER DELETE ON nodes BEGIN
    INSERT INTO changes (kind, item, context, parent, root) VALUES (1, OLD.id, OLD.context_id, OLD.parent_id, OLD.root_id);
END;
CREATE TRIGGER likes_logged AFTER UPDATE ON likes BEGIN
    INSERT INTO changes (kind, item, context, parent, root) SELECT 1, id, context_id, parent_id, root_id FROM nodes
        WHERE id IN (OLD.node_id, NEW.node_id);
END;
CREATE TRIGGER node_metas_logged AFTER UPDATE ON node_metas BEGIN
    INSERT INTO changes (kind, item, context, parent, root) SELECT 1, id, context_id, parent_id, root_id FROM nodes
        WHERE id IN (OLD.node_id, NEW.node_id);
END;
CREATE TRIGGER members_logged_changed AFTER UPDATE OF id, username, nicename, disabled, editor ON members BEGIN
    INSERT INTO changes (kind, item) VALUES (2, OLD.id);
END;
CREATE TRIGGER members_logged_removed AFTER DELETE ON members BEGIN
    INSERT INTO changes (kind, item) VALUES (2, OLD.id);
END;
CREATE TRIGGER member_metas_logged_added AFTER INSERT ON member_metas WHEN NEW.name = 'AVATAR' BEGIN
    INSERT INTO changes (kind, item) VALUES (2, NEW.member_id);
END;
CREATE TRIGGER member_metas_logged_changed AFTER UPDATE ON member_metas WHEN OLD.name = 'AVATAR' OR NEW.name = 'AVATAR' BEGIN
    INSERT INTO changes (kind, item) VALUES (2, OLD.member_id), (2, NEW.member_id);
END;
CREATE TRIGGER member_metas_logged_removed AFTER DELETE ON member_metas WHEN OLD.name = 'AVATAR' BEGIN
    INSERT INTO changes (kind, item) VALUES (2, OLD.member_id);
END;
CREATE TRIGGER friendships_logged_added AFTER INSERT ON friendships BEGIN
    INSERT INTO changes (kind, item) VALUES (3, NEW.user1_id), (3, NEW.user2_id);
END;
CREATE TRIGGER friendships_logged_changed AFTER UPDATE ON friendships BEGIN
    INSERT INTO changes (kind, item) VALUES (3, OLD.user1_id), (3, OLD.user2_id), (3, NEW.user1_id), (3, NEW.user2_id);
END;
CREATE TRIGGER friendships_logged_removed AFTER DELETE ON friendships BEGIN
    INSERT INTO changes (kind, item) VALUES (3, OLD.user1_id), (3, OLD.user2_id);
END;
CREATE TRIGGER sessions_logged_removed AFTER DELETE ON sessions BEGIN
    INSERT INTO changes (kind, item) VALUES (4, OLD.member_id);
END;
CREATE TRIGGER sessions_logged_changed AFTER UPDATE ON sessions
    WHEN NEW.last_used < OLD.last_used OR NEW.member_id <> OLD.member_id OR NEW.token_hash <> OLD.token_hash BEGIN
    INSERT INTO changes (kind, item) VALUES (4, OLD.member_id);
END;
)SQL",
};

// Splits a migration script into statements: each ends with a semicolon at the end of a line,
// except inside a trigger's body, which ends with "END;".
QStringList statementsOf(const char *script)
{
    QStringList out;
    QString current;
    bool inTrigger = false;
    for (const QString &line : QString::fromUtf8(script).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() && current.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1String("CREATE TRIGGER")))
            inTrigger = true;
        current += line + u'\n';
        const bool ends = inTrigger ? trimmed == QLatin1String("END;") : trimmed.endsWith(u';');
        if (ends) {
            current = current.trimmed();
            if (!inTrigger)
                current.chop(1);
            out << current;
            current.clear();
            inTrigger = false;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

} // namespace

QList<QStringList> migrations()
{
    QList<QStringList> out;
    for (const char *script : kMigrations)
        out << statementsOf(script);
    return out;
}

} // namespace service::sqlite
