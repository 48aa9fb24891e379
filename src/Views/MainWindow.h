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

    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces whatever the window shows; the window owns `content` from then on.
    void setContent(QWidget* content);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};
