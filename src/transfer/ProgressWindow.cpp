/*
 * Reports a long job's progress and lets the user cancel it. step and reading each ask due whether
 * it is time to draw; if so, show updates a QProgressDialog created on first use, and answer
 * processes events and reads the cancel button. Before ShowAfterMs has passed since construction,
 * due only processes non-input events about every kRefreshMs and shows nothing. After that, the
 * first call creates the dialog, and later calls refresh it at most every kRefreshMs. Once
 * cancelled, step and reading return false without drawing, and finishing only acts when a dialog
 * exists.
 */
#include "transfer/ProgressWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

namespace transfer {

namespace {
// Least gap in milliseconds between two redraws or event passes.
constexpr qint64 kRefreshMs = 50;
}

// Static and read on every due call, so a change applies to windows already counting too.
int ProgressWindow::ShowAfterMs = 1000;

ProgressWindow::ProgressWindow(QWidget *parent, QString caption) : m_parent(parent), m_caption(std::move(caption))
{
    // The delay before the window appears counts from construction, not from the first progress
    // call.
    m_clock.start();
}

// As a QPointer, data() is null once the dialog has been destroyed elsewhere, and deleting null
// does nothing.
ProgressWindow::~ProgressWindow() { delete m_dialog.data(); }

bool ProgressWindow::due()
{
    if (m_cancelled)
        return false;
    const qint64 now = m_clock.elapsed();
    // For example, with the last update at 120 ms and now 165 ms, the gap is 45 and nothing is
    // refreshed.
    const bool refresh = now - m_lastUpdate >= kRefreshMs;
    if (now >= ShowAfterMs) {
        // Without a dialog this is skipped, so the first call past the delay always creates it,
        // however recent the last event pass was.
        if (m_dialog && !refresh)
            return false;
        m_lastUpdate = now;
        return true;
    }
    if (refresh) {
        // Not shown yet: windows are drawn, no input is taken.
        m_lastUpdate = now;
        // Without user input, clicks and keys cannot reach other windows while no modal dialog
        // blocks them yet.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return false;
}

bool ProgressWindow::answer()
{
    // The cancel click is handled here; because the dialog is application-modal, input to other
    // windows stays blocked.
    QCoreApplication::processEvents();
    // Latched: once set, m_cancelled stays true and later calls report it without asking the
    // dialog.
    if (m_dialog && m_dialog->wasCanceled())
        m_cancelled = true;
    return !m_cancelled;
}

bool ProgressWindow::step(int done, int total)
{
    if (!due())
        return !m_cancelled;
    // A total of zero or less becomes 1, so the range is never empty, and done is clamped to it:
    // done 5 with total 0 draws 1 of 1. The label still shows the raw numbers.
    const int maximum = std::max(total, 1);
    show(std::min(done, maximum), maximum, QStringLiteral("%1作業中です。\n%2 / %3 行").arg(m_caption).arg(done).arg(total));
    return answer();
}

bool ProgressWindow::reading(qint64 bytesRead, qint64 fileSize, int lines)
{
    if (!due())
        return !m_cancelled;
    // In thousandths of the file: its size may be beyond an int.
    constexpr int kScale = 1000;
    // Multiplied in qint64 before dividing, e.g. 3,000,000 of 12,000,000 bytes gives 250, shown as
    // 25%; a size of zero gives 0.
    const int part = fileSize > 0 ? static_cast<int>(std::min<qint64>(bytesRead, fileSize) * kScale / fileSize) : 0;
    const QString read = lines > 0 ? QStringLiteral("：%1 行").arg(lines) : QString();
    show(part, kScale, QStringLiteral("%1作業中です。\nファイルを読み込んでいます%2（%3%）").arg(m_caption, read).arg(part / 10));
    return answer();
}

void ProgressWindow::show(int value, int maximum, const QString &label)
{
    if (!m_dialog) {
        auto *d = new QProgressDialog(m_parent);
        d->setObjectName(QStringLiteral("ProgressWindow"));
        d->setWindowTitle(m_caption);
        d->setWindowModality(Qt::ApplicationModal);
        // Otherwise reaching the maximum, such as 1000 of 1000, would hide or reset the dialog
        // while the job continues.
        d->setAutoClose(false);
        d->setAutoReset(false);
        // The delay is already handled by due, so the dialog must not wait again.
        d->setMinimumDuration(0);
        auto *cancel = new QPushButton(QStringLiteral("中断"), d);
        // finishing finds the button again by this name.
        cancel->setObjectName(QStringLiteral("btnCancelProgress"));
        d->setCancelButton(cancel);
        d->setMinimumWidth(360);
        m_dialog = d;
    }
    m_dialog->setMaximum(maximum);
    m_dialog->setValue(value);
    m_dialog->setLabelText(label);
    if (!m_dialog->isVisible())
        m_dialog->show();
}

void ProgressWindow::finishing()
{
    if (!m_dialog)
        return;
    m_dialog->setLabelText(QStringLiteral("%1したファイルを保存しています。").arg(m_caption));
    if (auto *cancel = m_dialog->findChild<QPushButton *>(QStringLiteral("btnCancelProgress")))
        cancel->setEnabled(false);
    // One event pass draws the new label and the disabled button before the caller goes on.
    QCoreApplication::processEvents();
}

} // namespace transfer
