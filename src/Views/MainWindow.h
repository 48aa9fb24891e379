#pragma once

#include <QMainWindow>

// The one main window. It opens at its first size, shows the launch placeholder until the root view is handed
// over, and announces its closing, which ends the application.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window can be made this small and no smaller, whatever it shows; every page and sheet fits in it.
    static QSize smallestSize();
    // The size the window opens at on a screen whose free area is `available`.
    static QSize firstSize(const QRect& available);
    // The window's client geometry moved, and made smaller where it must be but never below the smallest size, so
    // that the whole window with its frame of `frame` lies in `available`; a window too big for it keeps its title
    // bar on the screen.
    static QRect fittedGeometry(const QRect& client, const QMargins& frame, const QRect& available);

    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces whatever the window shows; the window owns `content` from then on.
    void setContent(QWidget* content);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitOnScreen();

    bool m_fittedOnScreen = false;
};
