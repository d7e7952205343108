#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// Every screen text, by key, from the language file (root "com", table "nordwell").
class XLocalisationService : public QObject
{
    Q_OBJECT
public:
    static inline const QString ON_FINISHED = QStringLiteral("ON_FINISHED");
    using Callback = std::function<void(const QVariant &table)>;

    explicit XLocalisationService(QObject *parent = nullptr);

    // Fetches the file (a qrc:/ or file:/ URL, ":/..." or a local path) with "?time=<ms since
    // 1970>" so that no cached copy is used, and replaces the table. The answer comes later, on the
    // event loop: the callback receives the table (a QVariantMap), then ON_FINISHED is dispatched on
    // Orvane::eventDispatcher() with it. A file that cannot be read or parsed ends nothing.
    void load(const QString &path, Callback callback = {});

    // The key's text, or the key itself when the table lacks it, its text is empty, or nothing has
    // loaded yet.
    QString r(const QString &key) const;
    // r(key) with its markup (<b>…</b>, <br>) as Qt rich text; every other character is escaped.
    QString tf(const QString &key) const;
    static QString toRichText(const QString &markup);

    bool isLoaded() const { return _table.has_value(); }
    // The table, or an empty map before the first load.
    QVariantMap table() const { return _table.value_or(QVariantMap()); }
    // The keys in file order, as the last load read them.
    const QStringList &keys() const { return _keys; }

    // Reads a language file's text into its table and key order; false when it does not parse.
    static bool readTable(const QByteArray &xml, QVariantMap &table, QStringList &keys);

private:
    std::optional<QVariantMap> _table;
    QStringList _keys;
};
