#pragma once

#include "Views/Components/RoundedPanel.h"

class AppViewModel;
class QPushButton;
class RootController;

// The welcome card's ways in, as plain buttons, until the full card takes its place.
class WelcomeCardStandIn : public QWidget {
    Q_OBJECT

public:
    WelcomeCardStandIn(AppViewModel& viewModel, RootController& controller, QWidget* parent = nullptr);

private:
    RootController& m_controller;
    QPushButton* m_send;
};
