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

// What one request's form may hold: far above what any operation sends, so that a body of a
// million tiny fields, or one field the operation never reads at that length, is refused while
// it arrives instead of costing a lane its parse.
struct FormLimits
{
    static constexpr int kMaxFields = 1000;
    int maxFields = kMaxFields;
    // Bytes of one field as sent (name=value, still percent-encoded).
    qint64 maxFieldBytes = 128 * 1024;
};

// Counts the fields of a form body piece by piece as it arrives; false from the first piece
// that takes it past its limits.
class FormScanner
{
public:
    void setLimits(const FormLimits &limits) { m_limits = limits; }
    bool feed(const char *data, qsizetype size);

private:
    FormLimits m_limits;
    int m_separators = 0;
    qint64 m_fieldBytes = 0;
};

// Strict decimal integer: an optional minus sign and digits, within 64 bits.
std::optional<qint64> parseInteger(QStringView text);

} // namespace service
