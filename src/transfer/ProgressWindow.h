#pragma once

#include "transfer/JobProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

namespace transfer {

// Progress of a long job on the user-interface thread: after about a second
// a modal window shows rows done of rows total (or, while a file is read,
// lines read and how much of the file) with a cancel button. Every window
// is drawn again throughout: before the window appears without taking any
// input, after it with the window modal.
class ProgressWindow : public Progress {
public:
    ProgressWindow(QWidget *parent, QString caption);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    bool step(int done, int total) override;
    bool reading(qint64 bytesRead, qint64 fileSize, int lines) override;
    void finishing() override;

    QProgressDialog *dialog() const { return m_dialog; }

    // How long a job runs before the window appears.
    static int ShowAfterMs;

private:
    // Whether it is time to show anything; keeps the windows drawn meanwhile.
    bool due();
    bool answer();
    void show(int value, int maximum, const QString &label);

    QWidget *m_parent;
    QString m_caption;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_clock;
    qint64 m_lastUpdate = -1;
    bool m_cancelled = false;
};

} // namespace transfer
