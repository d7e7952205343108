#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class BaseView;
class QQmlComponent;

// A stack of full-screen views without transitions. Views are QML types of the Kelvaro module
// named by their type name ("CalculatorView"); each push creates a new one with the data handed
// to it. Only the top view is visible and active; the ones beneath keep their state.
class ViewNavigator : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(BaseView *currentView READ currentView NOTIFY currentViewChanged)

public:
    explicit ViewNavigator(QQuickItem *parent = nullptr);
    ~ViewNavigator() override;

    int depth() const { return int(_stack.size()); }
    BaseView *currentView() const;
    QList<BaseView *> views() const;

    // Puts a new view of that type on top; null (and nothing changes) when it cannot be built.
    Q_INVOKABLE BaseView *push(const QString &view, const QVariant &data = {});
    BaseView *push(QQmlComponent *component, const QVariant &data = {});
    // Removes the top view; the one beneath becomes active.
    Q_INVOKABLE void pop();
    // Removes every view.
    Q_INVOKABLE void popAll();
    // Puts a new view in the place of the top one, which is removed.
    Q_INVOKABLE BaseView *replace(const QString &view, const QVariant &data = {});
    BaseView *replace(QQmlComponent *component, const QVariant &data = {});
    // Puts a new view in the place of every view, which are all removed.
    Q_INVOKABLE BaseView *replaceAll(const QString &view, const QVariant &data = {});
    BaseView *replaceAll(QQmlComponent *component, const QVariant &data = {});

    // The component of a view type, built once per navigator.
    QQmlComponent *component(const QString &view);
    // Starts reading the views' QML files, and every type they use, on the QML engine's loading
    // thread, so that building one of them later finds most of that done. Views already being
    // read, and names without a file in the module, are left; nothing is built.
    void prepare(const QStringList &views);
    // The view type's file in the Kelvaro module (qrc:/Kelvaro/...), from its qmldir; empty when
    // the module has no such type.
    static QUrl moduleFile(const QString &view);

signals:
    void depthChanged();
    void currentViewChanged();
    void viewCreated(BaseView *view);
    void viewActivated(BaseView *view);
    void viewDeactivated(BaseView *view);

protected:
    // The item that holds the views; Root scales its own to design units.
    virtual QQuickItem *viewContainer();
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void layoutViews();

private:
    BaseView *create(QQmlComponent *component, const QVariant &data);
    BaseView *replaceViews(QQmlComponent *component, const QVariant &data, qsizetype count);
    void deactivateTop();
    void activateTop();
    void discard(BaseView *view);

    QList<QPointer<BaseView>> _stack;
    QHash<QString, QQmlComponent *> _components;
    // Read ahead by prepare(), kept so that what they loaded stays loaded.
    QHash<QString, QQmlComponent *> _prepared;
};
