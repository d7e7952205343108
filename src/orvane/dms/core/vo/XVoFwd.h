#pragma once

#include <QList>
#include <QSharedPointer>

// Records are shared by reference: a screen and a kept list hold the same record, so a change made
// through one (a like, a new comment) shows in the other. A null pointer is "no record".
class XContextVo;
class XFriendVo;
class XInitVo;
class XLikeVo;
class XNodeFileVo;
class XNodeMetaVo;
class XNodeVo;
class XResultVo;
class XStatVo;
class XTimelineVo;
class XUserMetaVo;
class XUserVo;

using XContextVoPtr = QSharedPointer<XContextVo>;
using XFriendVoPtr = QSharedPointer<XFriendVo>;
using XInitVoPtr = QSharedPointer<XInitVo>;
using XLikeVoPtr = QSharedPointer<XLikeVo>;
using XNodeFileVoPtr = QSharedPointer<XNodeFileVo>;
using XNodeMetaVoPtr = QSharedPointer<XNodeMetaVo>;
using XNodeVoPtr = QSharedPointer<XNodeVo>;
using XResultVoPtr = QSharedPointer<XResultVo>;
using XStatVoPtr = QSharedPointer<XStatVo>;
using XTimelineVoPtr = QSharedPointer<XTimelineVo>;
using XUserMetaVoPtr = QSharedPointer<XUserMetaVo>;
using XUserVoPtr = QSharedPointer<XUserVo>;
