#pragma once

#include <QString>

// The application's own bus events. Screens and rows never call each other: they raise one of
// these on Orvane::eventDispatcher() with a record as data, and the main navigator answers.
// Each name is equal to its constant.
class AppEvents
{
public:
    AppEvents() = delete;

    // Profile screen's add-friends button; no data.
    static inline const QString EVENT_SHOW_SEARCH = QStringLiteral("EVENT_SHOW_SEARCH");
    // Profile screen's add-recipe button; no data.
    static inline const QString EVENT_SHOW_ADD_RECEIPT = QStringLiteral("EVENT_SHOW_ADD_RECEIPT");
    // Edit button of one of the member's recipes; the node (XNodeVoPtr).
    static inline const QString EVENT_SHOW_EDIT_RECETTES = QStringLiteral("EVENT_SHOW_EDIT_RECETTES");
    // The same button for a news item; the node.
    static inline const QString EVENT_SHOW_EDIT_NEWS = QStringLiteral("EVENT_SHOW_EDIT_NEWS");
    // The publishing form once the service has taken a publication; no data.
    static inline const QString EVENT_SHOW_POST = QStringLiteral("EVENT_SHOW_POST");
    // A feed row's author; the author (XUserVoPtr).
    static inline const QString EVENT_SHOW_MURE = QStringLiteral("EVENT_SHOW_MURE");
    // A post's content or comment button, a recipe found, a comment or like in the timeline;
    // the node.
    static inline const QString EVENT_SHOW_NODE = QStringLiteral("EVENT_SHOW_NODE");
    // A friendship request or acceptance in the timeline; no data.
    static inline const QString EVENT_SHOW_PROFIL = QStringLiteral("EVENT_SHOW_PROFIL");
    // Profile screen's logout button; no data.
    static inline const QString EVENT_LOGOUT = QStringLiteral("EVENT_LOGOUT");
    // A friendship removed from the profile; the profile screen reloads, not the navigator.
    static inline const QString EVENT_REFRESH_LIST_FRIENDS = QStringLiteral("EVENT_REFRESH_LIST_FRIENDS");
    // A message row's answer button; the message node. The messages screen handles it.
    static inline const QString EVENT_MESSAGES_ANSWER = QStringLiteral("EVENT_MESSAGES_ANSWER");
};
