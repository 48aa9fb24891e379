#pragma once

#include "Models/SearchResults.h"
#include "Models/ThreadSummary.h"
#include "Views/Components/AvatarPainter.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

class ContactDisplayResolver;

// The texts and avatar people of the sidebar's rows, apart from their drawing.
namespace SidebarRowText {

// Preview and snippet texts are cut before eliding, so a long message costs no more than a short one.
inline constexpr qsizetype displayLimit = 512;

// The part of the preview that names the last sender ("You: ", a group member's first name and ": ", or "").
QString previewPrefix(const ThreadSummary& thread, ContactDisplayResolver& resolver);
// The prefix followed by the last message, "Attachment" or "No preview available".
QString previewText(const ThreadSummary& thread, ContactDisplayResolver& resolver);

QList<AvatarPainter::Participant> avatarParticipants(ContactDisplayResolver& resolver,
                                                     const QList<QString>& participantNames);

// The line above the hits: "No matches", or "n result(s) across c conversation(s)".
QString searchSummaryText(qsizetype results, qsizetype conversations, const QLocale& locale = QLocale());

// The row's time: the latest message's, else the activity date.
QDateTime rowDate(const ThreadSummary& thread);

// At most `limit` code points, line breaks flattened to spaces, for one-line drawing.
QString displayLine(const QString& text, qsizetype limit = displayLimit);

} // namespace SidebarRowText
