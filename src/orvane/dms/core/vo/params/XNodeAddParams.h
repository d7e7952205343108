/*
 * Carries the values of one node to be sent, with defaults for whatever the caller leaves unset.
 * Only the context aliases need work to read: they are kept as text and resolved on request.
 */
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

// Repeats the alias from XVoFwd.h; C++ accepts both in one unit because they name the same type.
class XNodeFileVo;
using XNodeFileVoPtr = QSharedPointer<XNodeFileVo>;

// A node to add or replace, built from context aliases (only the first announced one is used)
// and filled by chained setters.
class XNodeAddParams
{
public:
    explicit XNodeAddParams(const QString &contexts = {}) : _contexts(contexts) { }

    XNodeAddParams &setTitle(const QString &v) { _title = v; return *this; }
    XNodeAddParams &setContent(const QString &v) { _content = v; return *this; }
    XNodeAddParams &setFile(const XNodeFileVoPtr &v) { _file = v; return *this; }
    XNodeAddParams &setScope(double v) { _scope = v; return *this; }
    XNodeAddParams &setNodeId(double v) { _nodeId = v; return *this; }
    XNodeAddParams &setPublished(bool v) { _published = v; return *this; }
    XNodeAddParams &setParentId(double v) { _parentId = v; return *this; }
    XNodeAddParams &setReceiverId(double v) { _receiverId = v; return *this; }

    const QString &contexts() const { return _contexts; }
    const QString &title() const { return _title; }
    const QString &content() const { return _content; }
    const XNodeFileVoPtr &file() const { return _file; }
    double scope() const { return _scope; }
    double nodeId() const { return _nodeId; }
    bool published() const { return _published; }
    double parentId() const { return _parentId; }
    double receiverId() const { return _receiverId; }

    // Tells only that some text was given: with a single unknown alias this is true while
    // contextIds() is empty.
    bool isContext() const { return !_contexts.isEmpty(); }
    QList<double> contextIds() const;

private:
    QString _contexts;
    QString _title;
    QString _content;
    XNodeFileVoPtr _file;
    // Here and in the identifiers below, -1 means that no setter has been called.
    double _scope = -1;
    double _nodeId = -1;
    bool _published = true;
    double _parentId = -1;
    double _receiverId = -1;
};
