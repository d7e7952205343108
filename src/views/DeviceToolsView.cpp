/*
 * Works out which of two panels counts as shown: the one the QML has set, or before that the one
 * named by the view data. The title follows the same choice.
 */
#include "views/DeviceToolsView.h"

#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/ViewNavigator.h"
#include "views/navigators/CalculatorView.h"

DeviceToolsView::DeviceToolsView(QQuickItem *parent) : BaseView(parent) { }

DeviceToolsView::~DeviceToolsView() = default;

QString DeviceToolsView::openingPanel() const
{
    // Any other view data, or none, falls back to the calculator.
    return viewData().toString() == CalculatorView::PANEL_ATELIER ? CalculatorView::PANEL_ATELIER
                                                                  : CalculatorView::PANEL_CALCULATOR;
}

void DeviceToolsView::setPanel(const QString &panel)
{
    if (_panel == panel)
        return;
    _panel = panel;
    emit panelChanged();
}

QString DeviceToolsView::title() const
{
    // Until setPanel() has run, `_panel` is empty and the opening panel gives the title.
    const QString &shown = _panel.isEmpty() ? openingPanel() : _panel;
    return Orvane::localisation()->r(shown == CalculatorView::PANEL_ATELIER ? QStringLiteral("mix_btn_atelier")
                                                                            : QStringLiteral("calculatrice"));
}

void DeviceToolsView::back()
{
    // Does nothing while the view sits on no navigator.
    if (ViewNavigator *stack = navigator())
        stack->pop();
}
