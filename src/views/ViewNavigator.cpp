/*
 * Keeps a stack of views and swaps the one on top. A view name becomes a QQmlComponent in
 * component(), create() makes a hidden view from it, and push() or replaceViews() puts that on the
 * stack and lets activateTop() show it. The new view is built before the old one is touched, so a
 * failed build leaves the stack as it was. The stack holds guarded pointers, because a view may be
 * deleted elsewhere, and views removed here are deleted only later, from the event loop.
 */
#include "views/ViewNavigator.h"

#include "views/BaseView.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

ViewNavigator::ViewNavigator(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope);
    setClip(true);
}

ViewNavigator::~ViewNavigator() = default;

BaseView *ViewNavigator::currentView() const
{
    // Null also when the top view was deleted elsewhere and activateTop() has not yet swept its
    // entry out.
    return _stack.isEmpty() ? nullptr : _stack.last().data();
}

QList<BaseView *> ViewNavigator::views() const
{
    QList<BaseView *> list;
    for (const auto &view : _stack) {
        if (view)
            list.append(view);
    }
    return list;
}

QQmlComponent *ViewNavigator::component(const QString &view)
{
    if (QQmlComponent *known = _components.value(view))
        return known;
    QQmlEngine *engine = qmlEngine(this);
    if (!engine) {
        qWarning("ViewNavigator: no QML engine to build %s", qPrintable(view));
        return nullptr;
    }
    QQmlComponent *made = nullptr;
    // A component that is still loading or has failed is left in _prepared, and the branch below
    // makes another from the same file, which is where an error gets reported.
    if (QQmlComponent *read = _prepared.value(view); read && read->isReady()) {
        // Read ahead and ready: its file's own compiled component, with nothing left to load.
        made = _prepared.take(view);
    } else if (const QUrl file = moduleFile(view); !file.isEmpty()) {
        made = new QQmlComponent(engine, file, this);
    } else {
        // Built by type name: a view with no QML file in the module (a C++ type, or none at all,
        // which the error below reports).
        made = new QQmlComponent(engine, this);
        made->setData(QByteArrayLiteral("import Kelvaro\n") + view.toUtf8() + QByteArrayLiteral(" {}\n"),
                      QUrl(QStringLiteral("qrc:/Kelvaro/ViewNavigator/") + view + QStringLiteral(".qml")));
    }
    if (made->isError()) {
        qWarning("ViewNavigator: %s cannot be built: %s", qPrintable(view), qPrintable(made->errorString()));
        // A failed component is not remembered, so the next request for the view tries again and
        // warns again.
        delete made;
        return nullptr;
    }
    _components.insert(view, made);
    return made;
}

QUrl ViewNavigator::moduleFile(const QString &view)
{
    // "Name version path" lines; the module's own qmldir is in its resources.
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> found;
        QFile qmldir(QStringLiteral(":/Kelvaro/qmldir"));
        // The table is filled on the first call and kept for the run, so a qmldir that cannot be
        // opened leaves it empty and views are then built by type name.
        if (!qmldir.open(QIODevice::ReadOnly | QIODevice::Text))
            return found;
        while (!qmldir.atEnd()) {
            const QList<QByteArray> words = qmldir.readLine().simplified().split(' ');
            // "CalculatorView 1.0 CalculatorView.qml" passes. A "singleton" line has four words,
            // and an "internal" line has three but starts with a lower-case letter, so neither
            // gets in.
            if (words.size() == 3 && words.at(2).endsWith(".qml") && !words.at(0).isEmpty()
                && QChar::fromLatin1(words.at(0).at(0)).isUpper())
                found.insert(QString::fromUtf8(words.at(0)), QString::fromUtf8(words.at(2)));
        }
        return found;
    }();
    const QString file = files.value(view);
    return file.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc:/Kelvaro/") + file);
}

void ViewNavigator::prepare(const QStringList &views)
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return;
    for (const QString &view : views) {
        if (_prepared.contains(view) || _components.contains(view))
            continue;
        const QUrl file = moduleFile(view);
        if (file.isEmpty())
            continue;
        _prepared.insert(view, new QQmlComponent(engine, file, QQmlComponent::Asynchronous, this));
    }
}

BaseView *ViewNavigator::create(QQmlComponent *component, const QVariant &data)
{
    if (!component)
        return nullptr;
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    if (!context && component->engine())
        context = component->engine()->rootContext();
    // beginCreate() makes the object but holds its bindings back until completeCreate(), which
    // leaves room to set data, parent and size in between.
    QObject *object = component->beginCreate(context);
    auto *view = qobject_cast<BaseView *>(object);
    if (!view) {
        if (object) {
            qWarning("ViewNavigator: %s is not a view", object->metaObject()->className());
            // A creation that was begun has to be completed, also for an object that is thrown
            // away.
            component->completeCreate();
            delete object;
        } else {
            qWarning("ViewNavigator: %s", qPrintable(component->errorString()));
        }
        return nullptr;
    }
    // The navigator decides when a view goes; without this the JavaScript garbage collector could
    // claim one that push() returned to QML.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    // Data and navigator are there before the view's bindings run.
    view->attach(this, data);
    view->setParent(this);
    view->setParentItem(viewContainer());
    // At its final size before its bindings settle: a picture sized to the screen is drawn once,
    // not first at its own size and again at the screen's.
    if (QQuickItem *container = viewContainer())
        view->setSize(container->size());
    view->setVisible(false);
    component->completeCreate();
    return view;
}

BaseView *ViewNavigator::push(const QString &view, const QVariant &data)
{
    return push(component(view), data);
}

BaseView *ViewNavigator::push(QQmlComponent *component, const QVariant &data)
{
    BaseView *view = create(component, data);
    if (!view)
        return nullptr;
    // The new view is on the stack and laid out before notifyCreated(), and visible and active
    // only after it. If that call or a slot navigates further, activateTop() picks whatever is on
    // top by then.
    deactivateTop();
    _stack.append(view);
    layoutViews();
    view->notifyCreated();
    emit viewCreated(view);
    emit depthChanged();
    activateTop();
    return view;
}

void ViewNavigator::pop()
{
    if (_stack.isEmpty())
        return;
    deactivateTop();
    discard(_stack.takeLast());
    emit depthChanged();
    activateTop();
}

void ViewNavigator::popAll()
{
    if (_stack.isEmpty())
        return;
    deactivateTop();
    // Repeated pop() calls would activate each view beneath for a moment. activateTop() is not
    // called here, so currentViewChanged is emitted by hand.
    while (!_stack.isEmpty())
        discard(_stack.takeLast());
    emit depthChanged();
    emit currentViewChanged();
}

BaseView *ViewNavigator::replace(const QString &view, const QVariant &data)
{
    return replace(component(view), data);
}

BaseView *ViewNavigator::replace(QQmlComponent *component, const QVariant &data)
{
    return replaceViews(component, data, 1);
}

BaseView *ViewNavigator::replaceAll(const QString &view, const QVariant &data)
{
    return replaceAll(component(view), data);
}

BaseView *ViewNavigator::replaceAll(QQmlComponent *component, const QVariant &data)
{
    return replaceViews(component, data, _stack.size());
}

BaseView *ViewNavigator::replaceViews(QQmlComponent *component, const QVariant &data, qsizetype count)
{
    BaseView *view = create(component, data);
    if (!view)
        return nullptr;
    deactivateTop();
    // The loop stops at an empty stack, so replace() on an empty navigator simply adds the view.
    for (; count > 0 && !_stack.isEmpty(); --count)
        discard(_stack.takeLast());
    _stack.append(view);
    layoutViews();
    view->notifyCreated();
    emit viewCreated(view);
    emit depthChanged();
    activateTop();
    return view;
}

void ViewNavigator::deactivateTop()
{
    BaseView *top = currentView();
    if (!top)
        return;
    top->setVisible(false);
    if (top->isActive()) {
        top->setActive(false);
        emit viewDeactivated(top);
    }
}

void ViewNavigator::activateTop()
{
    // Views that went away behind our back (deleted by their owner) are forgotten.
    _stack.removeAll(QPointer<BaseView>());
    BaseView *top = currentView();
    // Sent with an empty stack too, so that bindings on currentView see the null.
    emit currentViewChanged();
    if (!top)
        return;
    top->setVisible(true);
    top->forceActiveFocus();
    top->setActive(true);
    emit viewActivated(top);
}

void ViewNavigator::discard(BaseView *view)
{
    if (!view)
        return;
    // Hidden and taken out of the scene at once, since the deletion itself waits for the event
    // loop.
    view->setVisible(false);
    view->setParentItem(nullptr);
    // Later, since the view may be the one whose button asked for this.
    view->deleteLater();
}

QQuickItem *ViewNavigator::viewContainer()
{
    return this;
}

void ViewNavigator::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layoutViews();
}

void ViewNavigator::layoutViews()
{
    QQuickItem *container = viewContainer();
    if (!container)
        return;
    for (const auto &view : _stack) {
        if (view) {
            view->setPosition({0, 0});
            view->setSize(container->size());
        }
    }
}
