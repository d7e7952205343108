#pragma once

#include <QList>
#include <QString>

// A node query, built from context aliases joined with "," and filled by chained setters.
class XNodeGetParams
{
public:
    explicit XNodeGetParams(const QString &contexts = {}) : _contexts(contexts) { }

    XNodeGetParams &setNbRow(double v) { _nbRow = v; return *this; }
    XNodeGetParams &setOldId(double v) { _oldId = v; return *this; }
    XNodeGetParams &setUserId(double v) { _userId = v; return *this; }
    XNodeGetParams &setTitle(const QString &v) { _title = v; return *this; }
    XNodeGetParams &setParentId(double v) { _parentId = v; return *this; }
    XNodeGetParams &setReceiverId(double v) { _receiverId = v; return *this; }
    // Scope values joined with ",", e.g. "0,1".
    XNodeGetParams &setScope(const QString &v) { _scope = v; return *this; }

    const QString &contexts() const { return _contexts; }
    double nbRow() const { return _nbRow; }
    double oldId() const { return _oldId; }
    double userId() const { return _userId; }
    const QString &title() const { return _title; }
    double parentId() const { return _parentId; }
    double receiverId() const { return _receiverId; }
    const QString &scopeText() const { return _scope; }

    bool isScope() const { return !_scope.isEmpty(); }
    bool isContext() const { return !_contexts.isEmpty(); }
    // The scope text split at ",", each piece read as a number.
    QList<double> scope() const;
    // Each alias looked up among the contexts the handshake announced; unknown aliases skipped.
    QList<double> contextIds() const;

private:
    QString _contexts;
    double _nbRow = -1;
    double _oldId = -1;
    double _userId = -1;
    QString _title;
    double _parentId = -1;
    double _receiverId = -1;
    QString _scope;
};
