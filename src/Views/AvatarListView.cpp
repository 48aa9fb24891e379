#include "Views/AvatarListView.h"

#include "Views/Components/AvatarPainter.h"

#include <QPaintEvent>

AvatarListView::AvatarListView(QWidget* parent) : QListView(parent) {}

void AvatarListView::setAvatarPainter(AvatarPainter* avatars)
{
    m_avatars = avatars;
}

void AvatarListView::paintEvent(QPaintEvent* event)
{
    // A paint of part of the list, after a scroll that moved the rest, asks only for the rows it uncovers.
    const bool whole = m_avatars && QRegion(viewport()->rect()).subtracted(event->region()).isEmpty();
    if (whole)
        m_avatars->beginFrame();
    QListView::paintEvent(event);
    if (whole)
        m_avatars->endFrame();
}

void AvatarListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    if (m_avatars && m_avatars->isAwaitingPhotos())
        viewport()->update();
}
