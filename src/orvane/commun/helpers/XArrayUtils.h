#pragma once

#include "orvane/dms/core/vo/XVoReader.h"

#include <QList>
#include <QMetaType>
#include <QRandomGenerator>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <functional>
#include <initializer_list>

// Stateless list operations. The two mapping operations turn what an answer holds under a name
// (nothing, one entry or a list of entries) into a list, with or without building a record per
// entry: the readers of the service's answers never care how many entries came.
class XArrayUtils
{
public:
    XArrayUtils() = delete;

    // True when the value holds a number of some type rather than a text or a container.
    static bool isNumber(const QVariant &value);

    using Filter = std::function<bool(const QVariant &)>;
    template<class R>
    using RecordFilter = std::function<bool(const QSharedPointer<R> &)>;

    // The entries of the member `child` of `item`, taken as they stand. A single empty entry
    // gives an empty list; a filter keeps only the entries it accepts.
    static QVariantList objectArrayToArray(const QVariant &item, const QString &child, const Filter &filter = {});

    // Same, with a record of type R built from each entry. A single empty entry gives no record,
    // which the filter sees before it is dropped.
    template<class R>
    static QList<QSharedPointer<R>> objectArrayToArray(const QVariant &item, const QString &child,
                                                       const RecordFilter<R> &filter = {})
    {
        return childToArray<R>(XVoReader::member(item, child), filter);
    }

    // What objectArrayToArray<R> gives for a child already in hand (absent when the item lacks it).
    template<class R>
    static QList<QSharedPointer<R>> childToArray(const QVariant &value, const RecordFilter<R> &filter = {})
    {
        QList<QSharedPointer<R>> result;
        if (!value.isValid())
            return result;
        if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList &entries = listOf(value);
            result.reserve(entries.size());
            for (const QVariant &entry : entries) {
                QSharedPointer<R> record = toRecord<R>(entry);
                if (!filter || filter(record))
                    result.append(record);
            }
            return result;
        }
        QSharedPointer<R> record = isEmptyText(value) ? QSharedPointer<R>() : toRecord<R>(value);
        if (filter && !filter(record))
            return result;
        if (record)
            result.append(record);
        return result;
    }

    // The entries of a value that is already in hand (a list, one entry, or nothing).
    static QVariantList objectArrayToArrayNoProperty(const QVariant &value);

    // Same, with a record of type R built from each entry. An entry that already is a record of
    // type R is copied, so the new list never shares records with the one it came from.
    template<class R>
    static QList<QSharedPointer<R>> objectArrayToArrayNoProperty(const QVariant &value)
    {
        QList<QSharedPointer<R>> result;
        if (!XVoReader::isPresent(value) || isNullRecord<R>(value))
            return result;
        if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList &entries = listOf(value);
            result.reserve(entries.size());
            for (const QVariant &entry : entries)
                result.append(toRecord<R>(entry));
            return result;
        }
        if (value.metaType() == QMetaType::fromType<QList<QSharedPointer<R>>>())
            return objectArrayToArrayNoProperty<R>(value.value<QList<QSharedPointer<R>>>());
        result.append(toRecord<R>(value));
        return result;
    }

    // A list of records, copied one by one (no record gives a record with its defaults).
    template<class R>
    static QList<QSharedPointer<R>> objectArrayToArrayNoProperty(const QList<QSharedPointer<R>> &records)
    {
        QList<QSharedPointer<R>> result;
        result.reserve(records.size());
        for (const QSharedPointer<R> &record : records)
            result.append(record ? QSharedPointer<R>::create(*record) : QSharedPointer<R>::create());
        return result;
    }

    // The record of type R for one entry: a copy when the entry already holds such a record.
    template<class R>
    static QSharedPointer<R> toRecord(const QVariant &entry)
    {
        if (entry.metaType() == QMetaType::fromType<QSharedPointer<R>>()) {
            const QSharedPointer<R> other = entry.value<QSharedPointer<R>>();
            return other ? QSharedPointer<R>::create(*other) : QSharedPointer<R>::create();
        }
        return QSharedPointer<R>::create(entry);
    }

    // A new list with the same entries in the same order.
    template<class T>
    static QList<T> duplicateArray(const QList<T> &list)
    {
        QList<T> copy = list;
        copy.detach();
        return copy;
    }

    // The index of the last entry that matches, or -1. Absent and empty-text entries are skipped;
    // a text entry matches when it equals `value`; a map entry when its member `field`, lower-cased,
    // equals `value` lower-cased.
    static qsizetype findIndexArray(const QVariantList &list, const QString &field, const QString &value);

    // Same for records: `field` reads the compared text (a getter such as &XNodeVo::title, or a
    // function of the record); no record is skipped.
    template<class R, class F>
    static qsizetype findIndexArray(const QList<QSharedPointer<R>> &list, F field, const QString &value)
    {
        const QString wanted = value.toLower();
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const QSharedPointer<R> &record = list.at(i);
            if (record && QString(std::invoke(field, *record)).toLower() == wanted)
                return i;
        }
        return -1;
    }

    // Removes in place every entry identical to an earlier one (the first stays) and gives back
    // the same list. Records are identical when they are the same record, not equal copies; plain
    // values (texts, maps) have no identity of their own and compare by value.
    template<class T>
    static QList<T> &removeDuplicate(QList<T> &list)
    {
        QList<T> kept;
        kept.reserve(list.size());
        for (const T &entry : std::as_const(list)) {
            if (!kept.contains(entry))
                kept.append(entry);
        }
        list = kept;
        return list;
    }

    template<class R>
    static QList<QSharedPointer<R>> &removeDuplicate(QList<QSharedPointer<R>> &list)
    {
        QSet<const R *> seen;
        QList<QSharedPointer<R>> kept;
        kept.reserve(list.size());
        for (const QSharedPointer<R> &entry : std::as_const(list)) {
            if (seen.contains(entry.data()))
                continue;
            seen.insert(entry.data());
            kept.append(entry);
        }
        list = kept;
        return list;
    }

    // One new list: the entries of every argument in argument order; an argument that is not a
    // list is one entry.
    template<class... A>
    static QVariantList merge(const A &...arguments)
    {
        QVariantList result;
        (appendArgument(result, arguments), ...);
        return result;
    }

    // Lists of records (or of any one type) joined in argument order.
    template<class T>
    static QList<T> merge(std::initializer_list<QList<T>> lists)
    {
        QList<T> result;
        for (const QList<T> &list : lists)
            result.append(list);
        return result;
    }

    // Puts the entries in a random order, in place; every order can come out.
    template<class T>
    static QList<T> &randomize(QList<T> &list)
    {
        std::shuffle(list.begin(), list.end(), *QRandomGenerator::global());
        return list;
    }

    // True when an entry equals `value`; a number and its decimal text count as equal.
    static bool exist(const QVariantList &list, const QVariant &value);
    // False when `list` is not a list at all.
    static bool exist(const QVariant &list, const QVariant &value);

    template<class R>
    static bool exist(const QList<QSharedPointer<R>> &list, const QSharedPointer<R> &value)
    {
        return list.contains(value);
    }

private:
    static bool isEmptyText(const QVariant &value)
    {
        return value.typeId() == QMetaType::QString && static_cast<const QString *>(value.constData())->isEmpty();
    }

    // The list inside a value that holds one, read in place.
    static const QVariantList &listOf(const QVariant &list)
    {
        return *static_cast<const QVariantList *>(list.constData());
    }

    template<class R>
    static bool isNullRecord(const QVariant &value)
    {
        return value.metaType() == QMetaType::fromType<QSharedPointer<R>>() && !value.value<QSharedPointer<R>>();
    }

    static void appendArgument(QVariantList &result, const QVariant &argument)
    {
        if (argument.typeId() == QMetaType::QVariantList)
            result.append(argument.toList());
        else
            result.append(argument);
    }
    static void appendArgument(QVariantList &result, const QVariantList &argument) { result.append(argument); }
    template<class T>
    static void appendArgument(QVariantList &result, const QList<T> &argument)
    {
        for (const T &entry : argument)
            result.append(QVariant::fromValue(entry));
    }
    template<class T>
    static void appendArgument(QVariantList &result, const T &argument)
    {
        result.append(QVariant::fromValue(argument));
    }
};
