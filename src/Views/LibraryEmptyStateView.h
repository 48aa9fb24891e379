#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

// The standard empty-content presentation: a large symbol, a title and a description, centred.
class LibraryEmptyStateView : public QWidget {
    Q_OBJECT

public:
    LibraryEmptyStateView(const QString& symbolName, const QString& title, const QString& description,
                          QWidget* parent = nullptr);

    // Further content (a button) goes under the description.
    void addContent(QWidget* widget);

private:
    QVBoxLayout* m_layout;
};
