#pragma once

#include <QWidget>

namespace platform {

// Window decoration assumed around a client area, so that outer sizes given
// in pixels (window width and height with border and caption) map to the
// client sizes a layout is built on.
constexpr int kFrameWidth = 6;
constexpr int kFrameHeight = 28;

enum class CloseAction { None, Hide, Free };

// Places a top-level window of this outer size at the centre of the desktop.
void CenterOnDesktop(QWidget *window, int outerWidth, int outerHeight);

// A top-level window with the life cycle the screens expect: created once,
// shown and hidden, OnCreate/OnClose/OnResize hooks, outer and client sizes.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);

    // Runs FormCreate once.
    void Create();

    int Width() const { return width() + kFrameWidth; }
    int Height() const { return height() + kFrameHeight; }
    void SetWidth(int w);
    void SetHeight(int h);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientSize(int w, int h) { resize(w, h); }

    // Fixed border: the window cannot be resized by the user.
    void SetFixedOuterSize(int w, int h);
    void SetMinimumOuterSize(int w, int h);
    void CenterOnDesktop();
    void SetWindowStateNormal();
    // Gives this window the focus: raised above the others and activated,
    // which alone a window manager may leave under windows opened just now.
    void BringToFront();

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption) { setWindowTitle(caption); }

    bool isMainForm() const { return m_mainForm; }
    void setMainForm(bool on) { m_mainForm = on; }

protected:
    virtual void FormCreate() {}
    virtual void FormClose(CloseAction &action) { Q_UNUSED(action); }
    virtual void FormResize() {}

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Every window opens centred on the desktop.
    void showEvent(QShowEvent *event) override;

private:
    bool m_created = false;
    bool m_mainForm = false;
};

} // namespace platform
