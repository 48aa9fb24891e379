/*
 * Sets up a single-selection, non-editable list that scrolls by pixel and draws no frame or
 * background of its own. keyPressEvent turns keyboard activity into chosenByKeyboard: activation
 * keys report the current row, and any key that moves the current row reports the new one.
 */
#include "Views/SidebarListView.h"

#include <QKeyEvent>

SidebarListView::SidebarListView(const QString& name, QWidget* parent) : AvatarListView(parent)
{
    setObjectName(name);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    // The rows paint on the column's own background.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Hides the macOS focus rectangle around the whole list; rows show focus with the ring painted
    // by the row delegate.
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void SidebarListView::keyPressEvent(QKeyEvent* event)
{
    // Remembered so the row can be compared after the default handling to see whether it moved.
    const QModelIndex before = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Only a bare key counts, or one from the keypad, whose Enter carries KeypadModifier; with
        // other modifiers the key falls through to the default handling.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (before.isValid())
                emit chosenByKeyboard(before);
            // The key is consumed even when there is no current row, so it does not reach the
            // parent.
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // The default handling moves the current row; for example Down from row 3 makes row 4 current
    // and emits it once, while Down on the last row leaves it unchanged and emits nothing.
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before)
        emit chosenByKeyboard(after);
}
