#pragma once

#include <QMainWindow>

// The one main window. It opens at its minimum size, shows the launch placeholder until the root view is
// handed over, and announces its closing, which ends the application.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static QSize minimumContentSize();

    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces whatever the window shows; the window owns `content` from then on.
    void setContent(QWidget* content);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};
