#pragma once

// Items built from QML text against the Kelvaro module, for the tests that look at components one
// at a time: "import QtQuick" and "import Kelvaro", then the text. Each item is kept until
// clear() or the keeper's end; a text that does not build gives null, its errors as a warning.
//
//     QmlItems _made {QUrl(QStringLiteral("qrc:/tst_skins.qml"))};
//     QQuickItem *button = _made.make(_engine, "ButtonSkinText { text: \"Calculer\" }");

#include <QByteArray>
#include <QDebug>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <memory>
#include <utility>
#include <vector>

class QmlItems
{
public:
    // `url` names the texts in QML's messages; a qrc: URL lets them import the module's types.
    explicit QmlItems(QUrl url) : _url(std::move(url)) { }

    QQuickItem *make(QQmlEngine &engine, const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kelvaro\n" + qml, _url);
        std::unique_ptr<QObject> object(component.create());
        if (!object) {
            qWarning() << component.errorString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(object.get());
        _made.push_back(std::move(object));
        return item;
    }

    void clear() { _made.clear(); }

private:
    QUrl _url;
    std::vector<std::unique_ptr<QObject>> _made;
};
