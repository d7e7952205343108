#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class ViewNavigator;

// A full-screen view held by a ViewNavigator. The C++ subclass owns the screen's behaviour;
// its QML file derives from it and lays it out. The navigator hands it its data before the
// QML bindings complete and tells it when it has been created and when it becomes active or
// inactive.
class BaseView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant viewData READ viewData NOTIFY viewDataChanged)
    Q_PROPERTY(ViewNavigator *navigator READ navigator NOTIFY navigatorChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    explicit BaseView(QQuickItem *parent = nullptr);
    ~BaseView() override;

    const QVariant &viewData() const { return _viewData; }
    ViewNavigator *navigator() const;
    bool isActive() const { return _active; }

signals:
    void viewDataChanged();
    void navigatorChanged();
    void activeChanged();
    // The lifecycle notices, in this order for a pushed view: created, then activated;
    // deactivated when another view covers it or it is removed.
    void created();
    void activated();
    void deactivated();

protected:
    // Hooks for subclasses, called before the matching signal.
    virtual void viewCreated() { }
    virtual void viewActivated() { }
    virtual void viewDeactivated() { }

private:
    friend class ViewNavigator;
    void attach(ViewNavigator *navigator, const QVariant &data);
    void notifyCreated();
    void setActive(bool active);

    QVariant _viewData;
    QPointer<ViewNavigator> _navigator;
    bool _active = false;
};
