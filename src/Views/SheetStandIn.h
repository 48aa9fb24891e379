#pragma once

#include <QWidget>

#include <functional>

// A sheet's frame with its title and a Cancel button, holding the place of a panel that is still to come.
class SheetStandIn : public QWidget {
    Q_OBJECT

public:
    SheetStandIn(const QString& title, std::function<void()> cancel, QWidget* parent = nullptr);
};
