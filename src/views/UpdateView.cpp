/*
 * Supplies the update screen's one sentence, looked up by key in the application's texts.
 */
#include "views/UpdateView.h"

#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"

UpdateView::UpdateView(QQuickItem *parent) : BaseView(parent) { }

UpdateView::~UpdateView() = default;

QString UpdateView::message() const
{
    return Orvane::localisation()->r(MESSAGE_KEY);
}
