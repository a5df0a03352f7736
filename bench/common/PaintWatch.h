#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace bench {

// Runs the event loop until the condition holds (or the time is up).
template<typename Pred>
void runUntil(Pred pred, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Watches a grid: the end of its first paint once `ready` holds, and the
// longest time between two turns of the event loop (a 1 ms timer that
// fires late shows how long the loop did not run).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *viewport) : m_viewport(viewport)
    {
        viewport->installEventFilter(this);
        m_probe.setInterval(1);
        m_probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
        });
    }
    void start(std::function<bool()> ready)
    {
        m_ready = std::move(ready);
        m_clock.start();
        m_last = 0;
        m_longestGap = 0;
        m_paintedAt = -1;
        m_probe.start();
    }
    double longestGapMs() const { return std::max(m_longestGap, m_clock.nsecsElapsed() - m_last) / 1e6; }
    void stop() { m_probe.stop(); }
    bool painted() const { return m_paintedAt >= 0; }
    double paintedMs() const { return m_paintedAt / 1e6; }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint && m_paintedAt < 0 && m_ready && m_ready()) {
            // Paint now, then take the time: the end of the first paint with rows.
            m_viewport->removeEventFilter(this);
            static_cast<QObject *>(m_viewport)->event(event);
            m_viewport->installEventFilter(this);
            m_paintedAt = m_clock.nsecsElapsed();
            return true;
        }
        return false;
    }

private:
    QWidget *m_viewport;
    QTimer m_probe;
    QElapsedTimer m_clock;
    std::function<bool()> m_ready;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    qint64 m_paintedAt = -1;
};

} // namespace bench
