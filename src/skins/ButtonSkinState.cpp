/*
 * Turns a button kind and an interaction state into opacities by way of a table of rules per kind.
 * rules() and look() depend on their arguments alone; the object caches the look of its current
 * pair and reads sizes from the table on demand. Both setters go through update(), which stores
 * the new look before it emits the one signal shared by all properties.
 */
#include "skins/ButtonSkinState.h"

#include <QMetaEnum>

ButtonSkinState::ButtonSkinState(QObject *parent) : QObject(parent)
{
    update();
}

ButtonSkinState::Rules ButtonSkinState::rules(Kind kind)
{
    // Heights in design units; "tall" buttons are 80 high and never below 60 × 30.
    switch (kind) {
    case ConnectionRegister:
    case ConnectionFacebook:
    case ConnectionEmail:
        return {Gradient | IconPart | Label, Gradient | Label, true, 80, 60, 30, false};
    case Connexion:
    case Calc:
        return {Face | IconPart | Label, Face | Label, true, 80, 60, 30, false};
    case Post:
        return {Face | IconPart | Label, Face | Label, true, 34, 0, 0, false};
    case Icon:
        return {Fill | IconPart, IconPart, true, 0, 0, 0, true};
    case IconNotif:
        // Look has no field for the badge, so no state changes its opacity.
        return {Fill | IconPart | Badge, IconPart, true, 0, 0, 0, true};
    case Text:
        return {Fill | Stroke | Label, Fill | Label, true, 0, 0, 0, false};
    case Text2:
        return {Fill | Label, Fill | Label, true, 0, 0, 0, false};
    case Bannier:
        return {Fill | Stroke | IconPart | Label, Fill | IconPart | Label, true, 0, 0, 0, false};
    case SearchFriends:
        return {Face | IconPart | Label, Face | Label, false, 80, 60, 30, false};
    case SearchWaiting:
        return {Fill | IconPart | Label, Fill | Label, false, 80, 60, 30, false};
    case SearchAccepting:
    case SearchNotFriends:
        return {Fill | IconPart | Label, Fill | Label, true, 80, 60, 30, false};
    }
    // The switch has no default, so a compiler can warn about a Kind left out; a value outside the
    // enum ends here.
    return {Face | Label, Face | Label, true, 0, 0, 0, false};
}

ButtonSkinState::Look ButtonSkinState::look(Kind kind, const QString &state)
{
    const Rules r = rules(kind);
    Look look;
    if (state == QLatin1String("down")) {
        // For Calc the mask is Face | Label = 33: face and label get 0.6, while the icon (16 & 33
        // = 0) stays at 1.0.
        const auto dim = [&](int part) { return (r.dimmedWhenDown & part) ? DOWN_OPACITY : 1.0; };
        look.face = dim(Face);
        look.gradient = dim(Gradient);
        look.fill = dim(Fill);
        look.stroke = dim(Stroke);
        look.icon = dim(IconPart);
        look.label = dim(Label);
    } else if (state == QLatin1String("disabled")) {
        // The parts stay at 1 here, so the two opacities never multiply.
        look.skin = r.disabledDims ? DISABLED_OPACITY : 1.0;
    }
    // The icon skins are their icon alone: the fill only gives the hit area.
    if (r.transparentFill)
        look.fill = 0;
    return look;
}

QString ButtonSkinState::skinName(Kind kind)
{
    // Built from the enum's key: renaming a Kind renames its skin.
    return QStringLiteral("ButtonSkin") + QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(kind));
}

bool ButtonSkinState::richLabel() const
{
    return _kind == ConnectionRegister || _kind == ConnectionFacebook || _kind == ConnectionEmail;
}

void ButtonSkinState::setKind(Kind kind)
{
    if (_kind == kind)
        return;
    _kind = kind;
    update();
}

void ButtonSkinState::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    update();
}

void ButtonSkinState::update()
{
    _look = look(_kind, _state);
    // Sent even when the look comes out equal, as from "up" to "over", because state itself has
    // changed.
    emit changed();
}
