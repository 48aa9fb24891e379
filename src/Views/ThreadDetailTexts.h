#pragma once

#include "Contacts/ContactDisplayResolver.h"
#include "Models/ThreadDateJumpIndex.h"
#include "Models/ThreadDetail.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

class Calendar;

// The texts and selections of the conversation header and search bar, computed without widgets.
namespace ThreadDetailTexts {

// The most hits one in-conversation search returns.
inline constexpr int searchResultCap = 250;

QList<ContactDisplayResolver::ResolvedParticipant> otherParticipants(const ThreadDetail& thread,
                                                                     ContactDisplayResolver& resolver);
QString displayedThreadTitle(const ThreadDetail& thread,
                             const QList<ContactDisplayResolver::ResolvedParticipant>& others,
                             ContactDisplayResolver& resolver);
std::optional<QString> groupParticipantPreview(const QList<ContactDisplayResolver::ResolvedParticipant>& others,
                                               const QString& title);
// "2 of 3 matches", "12 of 250+ matches"; the index is clamped to the count.
QString searchResultsLabel(int resultCount, int currentIndex, const QLocale& locale = QLocale());

struct DateJumpSelection {
    QDateTime date;
    std::optional<QString> monthID;

    friend bool operator==(const DateJumpSelection&, const DateJumpSelection&) = default;
};

// Brings a kept date-jump selection into the shown conversation's range.
DateJumpSelection preparedDateJumpSelection(const ThreadDetail& thread, const ThreadDateJumpIndex& index,
                                            const DateJumpSelection& kept, const QDateTime& now);
// The calendar's selectable range: first to last message, or now when there are none.
std::pair<QDateTime, QDateTime> dateRange(const ThreadDetail& thread, const QDateTime& now);
// A month entry of the picker: "Mar 2024 (1,234)".
QString monthEntryText(const ThreadDateJumpBucket& bucket, const QLocale& locale = QLocale());

} // namespace ThreadDetailTexts
