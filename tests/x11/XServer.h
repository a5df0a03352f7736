#pragma once

// What the X server and the window manager say about the program's windows,
// read with the desktop's own tools (xprop, xwininfo), and the real pointer
// moved with xdotool.
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace x11test {

// Runs a tool of the desktop; the program's windows go on answering the X
// server and the window manager meanwhile.
inline QString Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000) || !QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString Id(QWidget *window) { return QString::number(window->winId()); }

// The title the window manager is given.
inline QString WmName(QWidget *window)
{
    const QString out = Run("xprop", {"-id", Id(window), "_NET_WM_NAME"});
    const QRegularExpression re(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"\\s*$"));
    const auto m = re.match(out);
    return m.hasMatch() ? m.captured(1) : out;
}

// Where the X server has the window's client area, and its size.
inline QRect Placed(QWidget *window)
{
    const QString out = Run("xwininfo", {"-id", Id(window)});
    auto field = [&](const char *name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// The smallest and largest client sizes the window asks the window manager
// for (WM_NORMAL_HINTS); empty when it names none.
inline std::optional<QSize> SizeHint(QWidget *window, const char *which)
{
    const QString out = Run("xprop", {"-id", Id(window), "WM_NORMAL_HINTS"});
    const QRegularExpression re(
        QStringLiteral("program specified %1 size: (\\d+) by (\\d+)").arg(QLatin1String(which)));
    const auto m = re.match(out);
    if (!m.hasMatch())
        return std::nullopt;
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}

// The frame the window manager drew around the window: left, right, top, bottom.
struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
inline Extents FrameExtents(QWidget *window)
{
    const QString out = Run("xprop", {"-id", Id(window), "_NET_FRAME_EXTENTS"});
    const QRegularExpression re(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const auto m = re.match(out);
    return m.hasMatch()
        ? Extents{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()}
        : Extents{};
}

// Window ids the root window lists under a property of the window manager.
inline QList<quint64> RootWindows(const char *property)
{
    const QString out = Run("xprop", {"-root", QString::fromLatin1(property)});
    QList<quint64> ids;
    const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = id.globalMatch(out); it.hasNext();)
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}
// The window the window manager has made active.
inline quint64 ActiveWindow()
{
    const QList<quint64> ids = RootWindows("_NET_ACTIVE_WINDOW");
    return ids.isEmpty() ? 0 : ids.first();
}
// The managed windows from the bottom of the stack to the top.
inline QList<quint64> Stacking() { return RootWindows("_NET_CLIENT_LIST_STACKING"); }
inline quint64 TopWindow()
{
    const QList<quint64> stack = Stacking();
    return stack.isEmpty() ? 0 : stack.last();
}

// Waits until the client area stops changing, as after a drag.
inline QRect SettledPlace(QWidget *window)
{
    QRect last = Placed(window);
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QTest::qWait(150);
        const QRect now = Placed(window);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// Drags the bottom-right corner of the window's frame by `by` with the real
// pointer, in small steps as a hand does.
inline void DragCorner(QWidget *window, QPoint by)
{
    const QRect client = Placed(window);
    const Extents frame = FrameExtents(window);
    const QPoint corner(client.right() + frame.right - 1, client.bottom() + frame.bottom - 1);
    auto at = [](QPoint p) { return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())}; };
    QStringList steps = at(corner) + QStringList{"sleep", "0.1", "mousedown", "1"};
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
        steps += at(corner + by * i / kSteps) + QStringList{"sleep", "0.05"};
    steps += QStringList{"mouseup", "1"};
    Run("xdotool", steps);
    QTest::qWait(100);
}

} // namespace x11test
