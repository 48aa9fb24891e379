#pragma once

#include <QWidget>
#include <functional>

// The detail column of an empty library: an invitation with one import button.
class EmptyLibraryDetailView : public QWidget {
    Q_OBJECT

public:
    explicit EmptyLibraryDetailView(std::function<void()> importMessages, QWidget* parent = nullptr);

private:
    std::function<void()> m_importMessages;
};
