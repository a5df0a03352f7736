#pragma once

#include "transfer/JobProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

namespace transfer {

// Progress of a long job on the user-interface thread: after about a second
// a modal window shows rows done of rows total with a cancel button; the
// event loop keeps running between rows so that every window stays drawn.
class ProgressWindow : public Progress {
public:
    ProgressWindow(QWidget *parent, QString caption);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    bool step(int done, int total) override;
    void finishing() override;

    QProgressDialog *dialog() const { return m_dialog; }

    // How long a job runs before the window appears.
    static int ShowAfterMs;

private:
    void update(int done, int total);

    QWidget *m_parent;
    QString m_caption;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_clock;
    qint64 m_lastUpdate = -1;
    bool m_cancelled = false;
};

} // namespace transfer
