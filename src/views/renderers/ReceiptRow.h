#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class NodeListModel;
class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// One of the member's own posts on the profile: its title and creation date, an edit button
// that opens the publishing form on it (EVENT_SHOW_EDIT_NEWS or EVENT_SHOW_EDIT_RECETTES) and a
// delete button that asks first ("Supprimer « X » ?"), then deletes it at the service and takes
// it out of the list showing the row at once, without waiting for the answer. Reused while the
// list scrolls: everything shown is rebuilt each time the row is given a record. ReceiptRow.qml
// derives from it.
class ReceiptRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ReceiptRowBase)
    // The post record (XNodeVoPtr) as the list's model hands it over.
    Q_PROPERTY(QVariant node READ nodeValue WRITE setNodeValue NOTIFY nodeChanged)
    // The list that shows the row, which a delete takes the post out of.
    Q_PROPERTY(NodeListModel *list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(QString title READ title NOTIFY nodeChanged)
    // The creation date exactly as the service sent it.
    Q_PROPERTY(QString created READ created NOTIFY nodeChanged)
    Q_PROPERTY(QString editName READ editName CONSTANT)
    Q_PROPERTY(QString deleteName READ deleteName CONSTANT)

public:
    explicit ReceiptRow(QQuickItem *parent = nullptr);
    ~ReceiptRow() override;

    const XNodeVoPtr &node() const { return _node; }
    void setNode(const XNodeVoPtr &node);
    QVariant nodeValue() const;
    void setNodeValue(const QVariant &value);
    NodeListModel *list() const { return _list; }
    void setList(NodeListModel *list);

    QString title() const;
    QString created() const;
    QString editName() const;
    QString deleteName() const;

    Q_INVOKABLE void edit();
    // Deletes the post shown, at once.
    Q_INVOKABLE void remove();
    // The delete button: keeps the post shown for the answer and gives the question to ask. The
    // row may show another post by the time the member answers; the one asked about goes.
    Q_INVOKABLE QString askRemove();
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void cancelRemove();

signals:
    void nodeChanged();
    void listChanged();

private:
    void removeNode(const XNodeVoPtr &node);

    XNodeVoPtr _node;
    XNodeVoPtr _asked;
    QPointer<NodeListModel> _list;
};
