/*
 * Stores what the navigator hands a screen and turns its private calls into property changes,
 * subclass hooks and signals.
 */
#include "views/BaseView.h"

#include "views/ViewNavigator.h"

BaseView::BaseView(QQuickItem *parent) : QQuickItem(parent)
{
    // Focus moves inside a screen without leaking into the screens beneath it.
    setFlag(ItemIsFocusScope);
}

BaseView::~BaseView() = default;

ViewNavigator *BaseView::navigator() const
{
    return _navigator;
}

void BaseView::attach(ViewNavigator *navigator, const QVariant &data)
{
    if (_navigator != navigator) {
        _navigator = navigator;
        emit navigatorChanged();
    }
    // The data is stored and announced even when the navigator is unchanged, so attaching again
    // with new data still updates the bindings.
    _viewData = data;
    emit viewDataChanged();
}

void BaseView::notifyCreated()
{
    viewCreated();
    emit created();
}

void BaseView::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    emit activeChanged();
    if (active) {
        viewActivated();
        emit activated();
    } else {
        viewDeactivated();
        emit deactivated();
    }
}
