#include "Views/Components/AvatarView.h"

#include <QPainter>

AvatarView::AvatarView(const QList<Participant>& participants, int size, ContactDisplayResolver* resolver,
                       QWidget* parent)
    : QWidget(parent), m_participants(participants), m_painter(resolver)
{
    setFixedSize(size, size);
    connect(&m_painter, &AvatarPainter::photosChanged, this, qOverload<>(&QWidget::update));
    setParticipants(participants);
}

void AvatarView::setParticipants(const QList<Participant>& participants)
{
    m_participants = participants;
    // A single monogram is read as its name; a group's tiles are read as the names in order.
    QStringList names;
    for (const Participant& participant : participants)
        names.append(participant.displayName);
    setAccessibleName(participants.isEmpty() ? QStringLiteral("?") : names.join(QStringLiteral(", ")));
    update();
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget paints its one avatar whole each time.
    m_painter.beginFrame();
    m_painter.paint(painter, QRectF(rect()), m_participants);
    m_painter.endFrame();
}
