#pragma once

#include <QWidget>
#include <functional>

class AppViewModel;
class QPushButton;

// The detail column of a library with nothing loaded: an invitation to pick a conversation and a button that
// sends the whole library to the phone (disabled while that operation is not given).
class LibraryDetailPlaceholderView : public QWidget {
    Q_OBJECT

public:
    LibraryDetailPlaceholderView(AppViewModel& viewModel, std::function<void()> sendLibrary, QWidget* parent = nullptr);

    void setSendLibrary(std::function<void()> sendLibrary);

private:
    void updateSendButton();

    AppViewModel& m_viewModel;
    std::function<void()> m_sendLibrary;
    QPushButton* m_send;
};
