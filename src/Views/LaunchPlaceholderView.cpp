/*
 * Passes the opening texts, 340 and the window backdrop to the progress card.
 */
#include "Views/LaunchPlaceholderView.h"

LaunchPlaceholderView::LaunchPlaceholderView(QWidget* parent)
    : ProgressCardScreen(tr("Opening Morrowlark…"), tr("Getting your conversations and library ready."), 340,
                         Backdrop::window, parent)
{
}
