#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The language file's texts for QML: Lang.r(key) for plain labels, Lang.tf(key) for rich-text
// labels (Text.StyledText). A key that the file lacks comes back as itself. The start-up loads
// the file before the first screen is built; `revision` moves on each load for the rare
// binding that must follow a later one. Owned by C++, lives for the whole run.
class Lang : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static Lang *instance();
    static Lang *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE QString r(const QString &key) const;
    Q_INVOKABLE QString tf(const QString &key) const;
    // What a screen reader says for a label: the text without its markup, entities decoded,
    // line breaks and runs of blanks as single spaces ("<b>S'inscrire</b> avec<br>un e-mail"
    // gives "S'inscrire avec un e-mail").
    Q_INVOKABLE static QString plain(const QString &markup);
    int revision() const { return _revision; }

signals:
    void revisionChanged();

private:
    explicit Lang(QObject *parent = nullptr);
    int _revision = 0;
};
