#pragma once
// Form variables of a request body (application/x-www-form-urlencoded) and their typed reading.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace service {

class Form
{
public:
    Form() = default;
    // `+` is a space and %XX a byte; names such as Stat[context_id] stay as they are. The first
    // of two variables with the same name wins.
    static Form parse(const QByteArray &body);

    bool has(const QString &name) const { return m_values.contains(name); }
    QString text(const QString &name, const QString &fallback = {}) const;
    // Absent or empty gives the fallback; anything but a decimal integer gives nothing.
    std::optional<qint64> integer(const QString &name, qint64 fallback) const;
    // "true"/"1" or "false"/"0"; absent or empty gives the fallback; anything else nothing.
    std::optional<bool> boolean(const QString &name, bool fallback) const;
    // A JSON array of integers such as [0,1]; absent or empty gives an empty optional with
    // *present false; malformed gives an empty optional with *present true.
    std::optional<QList<qint64>> integerList(const QString &name, bool *present) const;

    void insert(const QString &name, const QString &value) { m_values.insert(name, value); }
    qsizetype size() const { return m_values.size(); }
    QList<QString> names() const { return m_values.keys(); }

private:
    QHash<QString, QString> m_values;
};

// Strict decimal integer: an optional minus sign and digits, within 64 bits.
std::optional<qint64> parseInteger(QStringView text);

} // namespace service
