/*
 * Shows one post in a QML list row and turns its buttons into an edit event or a deletion. The
 * texts are read from _node on demand, so nodeChanged is enough to refresh them. Both ways of
 * deleting meet in removeNode(): remove() passes the post on display, while confirmRemove() passes
 * the one askRemove() put in _asked.
 */
#include "views/renderers/ReceiptRow.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XCustomDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "views/navigators/NodeListModel.h"

#include <utility>

ReceiptRow::ReceiptRow(QQuickItem *parent) : QQuickItem(parent) { }

ReceiptRow::~ReceiptRow() = default;

QVariant ReceiptRow::nodeValue() const
{
    return QVariant::fromValue(_node);
}

void ReceiptRow::setNodeValue(const QVariant &value)
{
    setNode(value.value<XNodeVoPtr>());
}

// Signals even when the same pointer is set again, so changes made inside a shared record show up.
// _asked is left alone, which lets an open question outlive the row's reuse.
void ReceiptRow::setNode(const XNodeVoPtr &node)
{
    _node = node;
    emit nodeChanged();
}

void ReceiptRow::setList(NodeListModel *list)
{
    if (_list == list)
        return;
    _list = list;
    emit listChanged();
}

QString ReceiptRow::title() const
{
    return _node ? _node->title() : QString();
}

QString ReceiptRow::created() const
{
    return _node ? _node->created() : QString();
}

QString ReceiptRow::editName() const
{
    return Orvane::localisation()->r(QStringLiteral("profil_receipt_edit"));
}

QString ReceiptRow::deleteName() const
{
    return Orvane::localisation()->r(QStringLiteral("profil_receipt_delete"));
}

void ReceiptRow::edit()
{
    if (!_node)
        return;
    // A post without a context, or with one other than CONTEXT_NEWS, goes to the
    // EVENT_SHOW_EDIT_RECETTES form.
    const bool news = _node->context() && _node->context()->alias() == AppDatas::CONTEXT_NEWS;
    Orvane::eventDispatcher()->dispatchEvent(
        news ? AppEvents::EVENT_SHOW_EDIT_NEWS : AppEvents::EVENT_SHOW_EDIT_RECETTES, QVariant::fromValue(_node));
}

void ReceiptRow::remove()
{
    // Kept alive here: taking the row out of the list may hand this row another record.
    removeNode(XNodeVoPtr(_node));
}

void ReceiptRow::removeNode(const XNodeVoPtr &node)
{
    XDms *dms = Orvane::dms();
    if (!node || !dms)
        return;
    // The service's answer is not waited for: the next reload shows its list.
    dms->node()->del(XCustomDms::formNumber(node->id()));
    // _list is a QPointer, null if no list was set or the model is gone; the deletion has been
    // sent by then either way.
    if (_list)
        _list->remove(node);
}

QString ReceiptRow::askRemove()
{
    _asked = _node;
    // A title made only of spaces counts as empty, and the question then uses the
    // "confirm_untitled" wording.
    const QString title = _node ? _node->title().trimmed() : QString();
    return Orvane::localisation()
        ->r(QStringLiteral("confirm_delete"))
        .arg(title.isEmpty() ? Orvane::localisation()->r(QStringLiteral("confirm_untitled")) : title);
}

// After a cancel, or with nothing asked, the pointer is null and removeNode() returns without
// sending anything.
void ReceiptRow::confirmRemove()
{
    // Once: a second answer to the same question deletes nothing more.
    const XNodeVoPtr node = std::exchange(_asked, {});
    removeNode(node);
}

void ReceiptRow::cancelRemove()
{
    _asked.reset();
}
