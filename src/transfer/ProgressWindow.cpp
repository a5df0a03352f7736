#include "transfer/ProgressWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

namespace transfer {

namespace {
constexpr qint64 kRefreshMs = 50;
}

int ProgressWindow::ShowAfterMs = 1000;

ProgressWindow::ProgressWindow(QWidget *parent, QString caption) : m_parent(parent), m_caption(std::move(caption))
{
    m_clock.start();
}

ProgressWindow::~ProgressWindow() { delete m_dialog.data(); }

bool ProgressWindow::step(int done, int total)
{
    if (m_cancelled)
        return false;
    const qint64 now = m_clock.elapsed();
    if (now < ShowAfterMs || (m_dialog && now - m_lastUpdate < kRefreshMs))
        return true;
    m_lastUpdate = now;
    update(done, total);
    QCoreApplication::processEvents();
    if (m_dialog && m_dialog->wasCanceled())
        m_cancelled = true;
    return !m_cancelled;
}

void ProgressWindow::update(int done, int total)
{
    if (!m_dialog) {
        auto *d = new QProgressDialog(m_parent);
        d->setObjectName(QStringLiteral("ProgressWindow"));
        d->setWindowTitle(m_caption);
        d->setWindowModality(Qt::ApplicationModal);
        d->setAutoClose(false);
        d->setAutoReset(false);
        d->setMinimumDuration(0);
        auto *cancel = new QPushButton(QStringLiteral("中断"), d);
        cancel->setObjectName(QStringLiteral("btnCancelProgress"));
        d->setCancelButton(cancel);
        d->setMinimumWidth(360);
        m_dialog = d;
    }
    m_dialog->setMaximum(std::max(total, 1));
    m_dialog->setValue(std::min(done, std::max(total, 1)));
    m_dialog->setLabelText(QStringLiteral("%1作業中です。\n%2 / %3 行").arg(m_caption).arg(done).arg(total));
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
    QCoreApplication::processEvents();
}

} // namespace transfer
