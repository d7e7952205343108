#pragma once

#include "platform/AdService.h"

#include <QList>
#include <QStringList>

// A scriptable banner service for tests. Records what it is asked; showAd() and refreshAd()
// answer adReceived() with the scripted size (adNotReceived() when the size is empty or the
// service is not available). Tests may also emit any report themselves.
class FakeAdService : public AdService
{
    Q_OBJECT

public:
    struct Shown
    {
        AdType type;
        Qt::Alignment alignment;
        QPoint offset;
        bool operator==(const Shown &) const = default;
    };

    using AdService::AdService;

    void setAvailable(bool available);
    // The size in device pixels of the ads that will be received; empty: none received.
    void setReceivedSize(const QSize &size) { m_size = size; }

    QStringList calls() const { return m_calls; }
    QString androidUnitId() const { return m_androidUnitId; }
    QString iosUnitId() const { return m_iosUnitId; }
    QList<Shown> shown() const { return m_shown; }

    bool isAvailable() const override { return m_available; }
    void initialize(const QString &androidUnitId, const QString &iosUnitId) override;
    void showAd(AdType type, Qt::Alignment alignment, const QPoint &offset = {}) override;
    void removeAd() override { m_calls << QStringLiteral("removeAd"); }
    void refreshAd() override;

private:
    void answerRequest();

    bool m_available = true;
    QSize m_size;
    QStringList m_calls;
    QString m_androidUnitId;
    QString m_iosUnitId;
    QList<Shown> m_shown;
};
