#pragma once

#include <QWidget>

class AppViewModel;
class QLabel;

// Shows the loaded conversation's title in the detail column until the conversation view takes its place.
class ThreadDetailPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit ThreadDetailPlaceholder(AppViewModel& viewModel, QWidget* parent = nullptr);

private:
    void update();

    AppViewModel& m_viewModel;
    QLabel* m_title;
};
