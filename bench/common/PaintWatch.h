#pragma once

#include "common/Timing.h"
#include "platform/ui/DBGrid.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace bench {

// Counts the cells the grid paints: it stands between the grid and its own
// delegate, which still paints every cell, so the paint runs exactly as it
// does for a user.
class CountingDelegate : public QAbstractItemDelegate {
public:
    CountingDelegate(QAbstractItemDelegate *inner, std::function<void()> painted)
        : QAbstractItemDelegate(inner->parent()), m_inner(inner), m_painted(std::move(painted))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_inner->paint(painter, option, index);
        m_painted();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner->sizeHint(option, index);
    }

private:
    QAbstractItemDelegate *m_inner;
    std::function<void()> m_painted;
};

// Watches the grid from a user's action on: the end of its first paint with
// rows (the last data cell of the first paint that shows any, once ready()
// holds), and the longest time between two turns of the event loop (a 1 ms
// timer that fires late shows how long the window did not answer). The
// paint is only looked at: the viewport gets its paint event through the
// scroll area as always.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(platform::DBGrid *grid)
        : m_grid(grid), m_viewport(grid->viewport()), m_ownDelegate(grid->itemDelegate())
    {
        grid->setItemDelegate(new CountingDelegate(m_ownDelegate, [this] {
            ++m_cells;
            if (m_inFirst) {
                m_paintedAt = m_clock.nsecsElapsed();
                m_paintedCpu = threadCpuSeconds() * 1e3 - m_cpu0;
                m_firstCells = m_cells - m_cellsBefore;
            }
        }));
        m_viewport->installEventFilter(this);
        m_probe.setInterval(1);
        m_probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
            m_inFirst = false; // a paint has ended when the loop turns
        });
    }
    void start(std::function<bool()> ready)
    {
        m_ready = std::move(ready);
        m_last = 0;
        m_longestGap = 0;
        m_paintedAt = -1;
        m_firstCells = 0;
        m_inFirst = false;
        m_probe.start();
        m_clock.start();
        m_cpu0 = threadCpuSeconds() * 1e3;
    }
    double longestGapMs() const { return std::max(m_longestGap, m_clock.nsecsElapsed() - m_last) / 1e6; }
    void stop() { m_probe.stop(); }
    bool painted() const { return m_paintedAt >= 0 && !m_inFirst; }
    double paintedMs() const { return m_paintedAt / 1e6; }
    double paintedCpuMs() const { return m_paintedCpu; } // thread CPU from start() to then
    long cellsInFirstPaint() const { return m_firstCells; }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

    // The grid, if it is still there, paints with its own delegate again:
    // the counter points here.
    ~PaintWatch() override
    {
        if (!m_grid || !m_ownDelegate)
            return;
        QAbstractItemDelegate *counting = m_grid->itemDelegate();
        m_grid->setItemDelegate(m_ownDelegate);
        delete counting;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint) {
            // A paint of this viewport follows; the one after ready() that
            // paints cells is the first screen of rows.
            m_inFirst = false;
            if (m_paintedAt < 0 && m_ready && m_ready()) {
                m_inFirst = true;
                m_cellsBefore = m_cells;
            }
        }
        return false;
    }

private:
    QPointer<platform::DBGrid> m_grid;
    QWidget *m_viewport;
    QPointer<QAbstractItemDelegate> m_ownDelegate;
    QTimer m_probe;
    QElapsedTimer m_clock;
    std::function<bool()> m_ready;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    qint64 m_paintedAt = -1;
    double m_cpu0 = 0, m_paintedCpu = 0;
    long m_cells = 0, m_cellsBefore = 0, m_firstCells = 0;
    bool m_inFirst = false;
};

template <typename Pred>
void runUntil(Pred pred, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace bench
