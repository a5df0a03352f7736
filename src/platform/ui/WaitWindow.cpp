/*
 * Shows dataset wait progress in one small application-modal window, driven by a reporter callback
 * that InstallDataSetWaitWindow registers. The window lives in a static QPointer: Begin replaces
 * any open window with a new one, Progress updates it, and End deletes it. Events are pumped at
 * Begin and then at most every 50 ms during progress, leaving out user input and socket notifiers.
 * The same install also sends background database errors to ShowException.
 */
#include "platform/ui/WaitWindow.h"

#include "platform/Dialogs.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Form.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace platform {

namespace {

class WaitWindow : public QDialog {
public:
    WaitWindow()
    {
        setObjectName(QStringLiteral("DataSetWaitWindow"));
        setWindowTitle(ApplicationTitle());
        // CustomizeWindowHint with only a title hint leaves the dialog without close or other
        // title-bar buttons.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        setWindowModality(Qt::ApplicationModal);
        m_what = new QLabel(this);
        m_what->setObjectName(QStringLiteral("LabelWaitWhat"));
        m_count = new QLabel(this);
        m_count->setObjectName(QStringLiteral("LabelWaitCount"));
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("BarWait"));
        m_bar->setTextVisible(false);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->setSpacing(8);
        layout->addWidget(m_what);
        layout->addWidget(m_count);
        layout->addWidget(m_bar);
        setFixedSize(380, 130);
    }

    void show(const WaitProgress &p)
    {
        // The Japanese locale groups the digits of the row counts.
        const QLocale locale(QLocale::Japanese, QLocale::Japan);
        if (p.work != WaitProgress::Work::Sorting) {
            m_what->setText(p.work == WaitProgress::Work::Reading ? QStringLiteral("データを読み込んでいます。")
                                                                  : QStringLiteral("検索しています。"));
            // A negative expected count means the total is unknown, so only the rows done are
            // shown.
            m_count->setText(p.expected >= 0 ? QStringLiteral("%1 件 / %2 件")
                                                   .arg(locale.toString(p.done), locale.toString(p.expected))
                                             : QStringLiteral("%1 件").arg(locale.toString(p.done)));
        } else {
            m_what->setText(QStringLiteral("並べ替えています。"));
            // For example, 250 of 1000 gives 25; the result is capped at 100, and an expected
            // count of 0 gives 0.
            const long long percent = p.expected > 0 ? std::min(100LL, p.done * 100 / p.expected) : 0;
            m_count->setText(QStringLiteral("%1 %").arg(percent));
        }
        if (p.expected > 0) {
            // The bar counts in thousandths, so that a million rows fit its range.
            m_bar->setRange(0, 1000);
            // For example, 1234 done of 5000 expected gives 246.
            m_bar->setValue(static_cast<int>(std::min(1000LL, p.done * 1000 / p.expected)));
        } else {
            // A 0-to-0 range makes the bar a busy indicator when the total is unknown.
            m_bar->setRange(0, 0);
        }
    }

private:
    QLabel *m_what;
    QLabel *m_count;
    QProgressBar *m_bar;
};

QPointer<WaitWindow> &window()
{
    // The QPointer turns null when the window is deleted, so a Progress report after End does
    // nothing.
    static QPointer<WaitWindow> w;
    return w;
}

// Paints and lets the window system see the window; the user's input and
// the program's other sources of requests wait until the rows are in.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void report(const WaitProgress &p)
{
    static QElapsedTimer lastPump;
    switch (p.stage) {
    case WaitProgress::Stage::Begin: {
        delete window().data();
        window() = new WaitWindow;
        window()->show(p);
        CenterOnDesktop(window(), window()->width(), window()->height());
        // show(const WaitProgress &) hides the inherited show(), so the base version is named
        // explicitly.
        window()->QDialog::show();
        pump();
        lastPump.start();
        break;
    }
    case WaitProgress::Stage::Progress:
        if (!window())
            return;
        window()->show(p);
        // Pumps at most once every 50 ms, however often progress is reported.
        if (lastPump.elapsed() >= 50) {
            pump();
            lastPump.restart();
        }
        break;
    case WaitProgress::Stage::End:
        delete window().data();
        break;
    }
}

} // namespace

void InstallDataSetWaitWindow()
{
    SetWaitReporter(report);
    SetBackgroundErrorHandler([](const DatabaseError &e) { ShowException(e); });
}

} // namespace platform
