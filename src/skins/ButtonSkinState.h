#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a button skin shows in each interaction state: the opacity of each of its parts and of
// the whole skin, and its size rules. The QML skins bind to it, so their looks can be checked
// state by state without a window.
class ButtonSkinState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY changed)
    // "up", "over", "down" or "disabled"; anything else counts as "up".
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY changed)
    Q_PROPERTY(qreal faceOpacity READ faceOpacity NOTIFY changed)
    Q_PROPERTY(qreal gradientOpacity READ gradientOpacity NOTIFY changed)
    Q_PROPERTY(qreal fillOpacity READ fillOpacity NOTIFY changed)
    Q_PROPERTY(qreal strokeOpacity READ strokeOpacity NOTIFY changed)
    Q_PROPERTY(qreal iconOpacity READ iconOpacity NOTIFY changed)
    Q_PROPERTY(qreal labelOpacity READ labelOpacity NOTIFY changed)
    Q_PROPERTY(qreal skinOpacity READ skinOpacity NOTIFY changed)
    Q_PROPERTY(qreal fixedHeight READ fixedHeight NOTIFY changed)
    Q_PROPERTY(qreal minWidth READ minWidth NOTIFY changed)
    Q_PROPERTY(qreal minHeight READ minHeight NOTIFY changed)
    Q_PROPERTY(bool richLabel READ richLabel NOTIFY changed)

public:
    enum Kind {
        ConnectionRegister,
        ConnectionFacebook,
        ConnectionEmail,
        Connexion,
        Calc,
        Post,
        Icon,
        IconNotif,
        Text,
        Text2,
        Bannier,
        SearchFriends,
        SearchWaiting,
        SearchAccepting,
        SearchNotFriends,
    };
    Q_ENUM(Kind)

    // The parts a skin can have.
    enum Part { Face = 1, Gradient = 2, Fill = 4, Stroke = 8, IconPart = 16, Label = 32, Badge = 64 };

    static constexpr qreal DOWN_OPACITY = 0.6;
    static constexpr qreal DISABLED_OPACITY = 0.5;

    struct Look
    {
        qreal face = 1;
        qreal gradient = 1; // both stops
        qreal fill = 1;
        qreal stroke = 1;
        qreal icon = 1;
        qreal label = 1;
        qreal skin = 1;
    };

    struct Rules
    {
        int parts;
        int dimmedWhenDown; // parts that drop to DOWN_OPACITY when down
        bool disabledDims; // false: the disabled skin stays fully opaque
        qreal fixedHeight; // 0: none
        qreal minWidth;
        qreal minHeight;
        bool transparentFill; // the fill is there for the hit area only
    };

    explicit ButtonSkinState(QObject *parent = nullptr);

    static Rules rules(Kind kind);
    static Look look(Kind kind, const QString &state);
    static QString skinName(Kind kind); // "ButtonSkinCalc", ...

    Kind kind() const { return _kind; }
    void setKind(Kind kind);
    const QString &state() const { return _state; }
    void setState(const QString &state);

    qreal faceOpacity() const { return _look.face; }
    qreal gradientOpacity() const { return _look.gradient; }
    qreal fillOpacity() const { return _look.fill; }
    qreal strokeOpacity() const { return _look.stroke; }
    qreal iconOpacity() const { return _look.icon; }
    qreal labelOpacity() const { return _look.label; }
    qreal skinOpacity() const { return _look.skin; }
    qreal fixedHeight() const { return rules(_kind).fixedHeight; }
    qreal minWidth() const { return rules(_kind).minWidth; }
    qreal minHeight() const { return rules(_kind).minHeight; }
    // The three connection skins show their label as rich text.
    bool richLabel() const;

signals:
    void changed();

private:
    void update();

    Kind _kind = Calc;
    QString _state = QStringLiteral("up");
    Look _look;
};
