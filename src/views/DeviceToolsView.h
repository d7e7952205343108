#pragma once

#include "views/BaseView.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The calculator and the Atelier on their own, for when the service is out of reach: the start
// screen opens it over itself on the panel asked for (its data, CalculatorView's PANEL_CALCULATOR
// or PANEL_ATELIER). Both run on the device alone; what needs the service (publishing a recipe)
// is not offered. A bar with "Retour" and the title of the panel on view sits above the
// calculator screen; back() goes back to the start screen, where the handshake can be tried again.
//
// DeviceToolsView.qml lays it out and tells it which panel the calculator screen shows.
class DeviceToolsView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DeviceToolsViewBase)
    // The panel the screen opens on.
    Q_PROPERTY(QString openingPanel READ openingPanel NOTIFY viewDataChanged)
    // The panel on view (set by the QML), and its title.
    Q_PROPERTY(QString panel READ panel WRITE setPanel NOTIFY panelChanged)
    Q_PROPERTY(QString title READ title NOTIFY panelChanged)

public:
    explicit DeviceToolsView(QQuickItem *parent = nullptr);
    ~DeviceToolsView() override;

    QString openingPanel() const;
    const QString &panel() const { return _panel; }
    void setPanel(const QString &panel);
    QString title() const;

    // Back to the screen beneath.
    Q_INVOKABLE void back();

signals:
    void panelChanged();

private:
    QString _panel;
};
