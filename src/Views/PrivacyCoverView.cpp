/*
 * Builds the privacy cover from the shared progress-card screen, with its own heading and
 * explanation over a veil backdrop.
 */
#include "Views/PrivacyCoverView.h"

PrivacyCoverView::PrivacyCoverView(QWidget* parent)
    : ProgressCardScreen(tr("Opening your selected conversation…"),
                         tr("You’ll see this conversation first, and the rest of your library will still be there "
                            "when you want it."),
                         320, Backdrop::veil, parent)
{
}
