#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class ContactDisplayResolver;
class QPainter;

// Circular participant avatars for the conversation view: the contact's photo, else a coloured monogram; a
// small cluster for several people.
namespace ConversationAvatarPainter {

struct Participant {
    QString displayName;
    QString handle;
};

void paint(QPainter& painter, const QRectF& rect, const QList<Participant>& participants,
           ContactDisplayResolver* resolver);
// One or two letters of a name.
QString monogram(const QString& displayName);

} // namespace ConversationAvatarPainter
