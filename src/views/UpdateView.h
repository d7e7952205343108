#pragma once

#include "views/BaseView.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// Shown when the service announces a newer version of the application: one label, nothing to
// operate. UpdateView.qml derives from it.
class UpdateView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(UpdateViewBase)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    // The language file's key of the message.
    static inline const QString MESSAGE_KEY = QStringLiteral("update_message");

    explicit UpdateView(QQuickItem *parent = nullptr);
    ~UpdateView() override;

    QString message() const;
};
