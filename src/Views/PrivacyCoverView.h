#pragma once

#include "Views/Components/ProgressCardScreen.h"

// Hides the library after a one-conversation import until that conversation is the one loaded, so that it is
// the first thing the user sees.
class PrivacyCoverView : public ProgressCardScreen {
    Q_OBJECT

public:
    explicit PrivacyCoverView(QWidget* parent = nullptr);
};
