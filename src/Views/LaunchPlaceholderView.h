#pragma once

#include "Views/Components/ProgressCardScreen.h"

// What the main window shows until the library is open and the locked welcome screen is in place.
class LaunchPlaceholderView : public ProgressCardScreen {
    Q_OBJECT

public:
    explicit LaunchPlaceholderView(QWidget* parent = nullptr);
};
