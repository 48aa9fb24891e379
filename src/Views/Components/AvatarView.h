#pragma once

#include "Views/Components/AvatarPainter.h"

#include <QList>
#include <QWidget>

class ContactDisplayResolver;

// The circular avatar of a conversation's people as a widget of a fixed diameter; it repaints when the
// resolver changes.
class AvatarView : public QWidget {
    Q_OBJECT

public:
    using Participant = AvatarPainter::Participant;

    AvatarView(const QList<Participant>& participants, int size, ContactDisplayResolver* resolver,
               QWidget* parent = nullptr);

    void setParticipants(const QList<Participant>& participants);
    const QList<Participant>& participants() const { return m_participants; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Participant> m_participants;
    AvatarPainter m_painter;
};
