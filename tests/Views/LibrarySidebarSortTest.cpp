/*
 * Tests the sidebar's sort of thread summaries: each option with its tie breaks, identifiers
 * compared by code point, handle keys compared as text, titles compared with accents but not case,
 * display titles built from participants, menu labels, and keys kept across calls on one sorter.
 * Helpers build summaries from literals and run a fresh English-locale sorter, mapping its order
 * of indexes back to ids.
 */
#include "Views/LibrarySidebarSort.h"
#include "Contacts/ContactDisplayResolver.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Noon UTC on the given day of one month, so a larger number is a later instant and equal numbers
// give equal instants.
QDateTime day(int value)
{
    return QDateTime(QDate(2024, 1, value), QTime(12, 0), Qt::UTC);
}

ThreadSummary thread(const char* id, const char* title, std::optional<QDateTime> start, std::optional<QDateTime> end,
                     qint64 messages, std::initializer_list<const char*> participants = {})
{
    ThreadSummary summary;
    summary.id = QString::fromUtf8(id);
    summary.title = QString::fromUtf8(title);
    summary.startDate = start;
    summary.endDate = end;
    // Every summary gets day(2) as its import time, the same instant as b's end date in the first
    // test.
    summary.importedAt = day(2);
    summary.messageCount = messages;
    summary.participantNames = strings(participants);
    return summary;
}

// A new sorter and resolver on each call, so no kept keys carry over; result.order holds indexes
// into threads.
QStringList sortedIDs(const QList<ThreadSummary>& threads, LibraryThreadSortOption option)
{
    ContactDisplayResolver resolver;
    const LibrarySidebarSort::Result result =
        LibrarySidebarSort(QLocale(QLocale::English)).sort(threads, option, resolver);
    QStringList ids;
    for (const qsizetype index : result.order)
        ids.append(threads.at(index).id);
    return ids;
}

} // namespace

// b and d share an activity instant (d only through its import time) and a title that differs in case alone.
TEST(LibrarySidebarSort, EachOptionOrdersWithItsTieBreaks)
{
    const QList<ThreadSummary> threads = {
        thread("d", "ALPHA", std::nullopt, std::nullopt, 9),
        thread("a", "Bravo", day(1), day(3), 5),
        thread("c", "Charlie", day(4), std::nullopt, 5),
        thread("b", "alpha", day(1), day(2), 9),
    };
    const struct {
        LibraryThreadSortOption option;
        QStringList expected;
    } cases[] = {
        {LibraryThreadSortOption::mostRecent, strings({"c", "a", "b", "d"})},
        {LibraryThreadSortOption::oldestFirst, strings({"b", "d", "a", "c"})},
        {LibraryThreadSortOption::nameAZ, strings({"b", "d", "a", "c"})},
        {LibraryThreadSortOption::nameZA, strings({"c", "a", "b", "d"})},
        {LibraryThreadSortOption::mostMessages, strings({"b", "d", "c", "a"})},
    };
    // Worked through the table: mostRecent ranks c (day 4), a (day 3), then b and d tied at day 2,
    // with b first by id. For mostMessages, a and c both have 5 messages and c leads, matching its
    // later instant rather than its title.
    for (const auto& c : cases)
        EXPECT_EQ(sortedIDs(threads, c.option), c.expected) << rawValue(c.option).toStdString();
}

TEST(LibrarySidebarSort, EqualInstantsFallBackToTitleThenID)
{
    const QList<ThreadSummary> threads = {
        thread("2", "Same", day(1), day(5), 1),
        thread("1", "Same", day(1), day(5), 1),
        thread("0", "Later title", day(1), day(5), 1),
    };
    // All three share an instant, so the title comes first ("Later title" before "Same"), and the
    // id orders the two "Same" rows as 1, 2. Under nameZA the titles reverse but the ids stay
    // ascending.
    EXPECT_EQ(sortedIDs(threads, LibraryThreadSortOption::mostRecent), strings({"0", "1", "2"}));
    EXPECT_EQ(sortedIDs(threads, LibraryThreadSortOption::nameZA), strings({"1", "2", "0"}));
}

TEST(LibrarySidebarSort, IdentifiersCompareByCodePointNotLocale)
{
    const QList<ThreadSummary> threads = {
        thread("b", "Same", day(1), day(5), 1),
        thread("B", "Same", day(1), day(5), 1),
        thread("a", "Same", day(1), day(5), 1),
    };
    // Code point order puts "B" (66) before "a" (97); a case-blind or locale order would not.
    EXPECT_EQ(sortedIDs(threads, LibraryThreadSortOption::nameAZ), strings({"B", "a", "b"}));
}

TEST(LibrarySidebarSort, HandleKeysCompareAsTextWithoutNumbers)
{
    const QList<ThreadSummary> threads = {
        thread("z", "", day(1), day(1), 1, {"Zed@example.com"}),
        thread("nine", "", day(1), day(1), 1, {"9bob@example.com"}),
        thread("ten", "", day(1), day(1), 1, {"You", "10ann@example.com"}),
        thread("dup2", "", day(1), day(1), 1, {"carl@example.com"}),
        thread("dup1", "", day(1), day(1), 1, {"CARL@example.com"}),
    };
    // "10ann" precedes "9bob" because '1' < '9' as text, and "You" is skipped. CARL and carl tie
    // case-blindly, so the ids dup1 and dup2 decide, and Zed still follows carl despite its
    // capital.
    EXPECT_EQ(sortedIDs(threads, LibraryThreadSortOption::numberHandle), strings({"ten", "nine", "dup1", "dup2", "z"}));
    ContactDisplayResolver resolver;
    EXPECT_EQ(LibrarySidebarSort::handleSortKey(resolver, threads.at(2)), QStringLiteral("10ann@example.com"));
}

TEST(LibrarySidebarSort, AccentsCountButCaseDoesNot)
{
    const QList<ThreadSummary> threads = {
        thread("1", "\u00C9mile", day(1), day(1), 1),
        thread("2", "emile", day(1), day(1), 1),
        thread("3", "Emile", day(1), day(1), 1),
    };
    // "emile" and "Emile" tie, so the ids put 2 before 3, and the accented É sorts after both.
    EXPECT_EQ(sortedIDs(threads, LibraryThreadSortOption::nameAZ), strings({"2", "3", "1"}));
}

TEST(LibrarySidebarSort, TitlesNameTheOtherPeopleBeforeTheStoredTitle)
{
    ContactDisplayResolver resolver;
    EXPECT_EQ(LibrarySidebarSort::displayTitle(
                  resolver, QStringLiteral("Trip"),
                  {QStringLiteral("You"), QStringLiteral("Ann (ann@example.com)"), QStringLiteral("bob@example.com")}),
              QStringLiteral("Ann, bob@example.com"));
    EXPECT_EQ(LibrarySidebarSort::displayTitle(resolver, QStringLiteral("Notes to self"), {QStringLiteral("You")}),
              QStringLiteral("Notes to self"));
}

TEST(LibrarySidebarSort, MenuLabelsInDeclarationOrder)
{
    QStringList labels;
    // Labels are collected in the order allLibrarySortOptions() returns.
    for (const LibraryThreadSortOption option : allLibrarySortOptions())
        labels.append(LibrarySidebarSort::menuLabel(option));
    EXPECT_EQ(labels, strings({"Most Recent", "Oldest", "Name A-Z", "Name Z-A", "Number / Handle", "Most Messages"}));
}

// Kept keys and ranks must follow a summary whose title changed and the names the resolver forgot.
TEST(LibrarySidebarSort, KeptKeysFollowChangedTitles)
{
    ContactDisplayResolver resolver;
    LibrarySidebarSort sort(QLocale(QLocale::English));
    QList<ThreadSummary> threads = {thread("1", "Beta", day(1), day(1), 1), thread("2", "Alpha", day(2), day(2), 1)};
    const auto ids = [&](LibraryThreadSortOption option) {
        QStringList result;
        for (const qsizetype index : sort.sort(threads, option, resolver).order)
            result.append(threads.at(index).id);
        return result;
    };
    // Alpha (2) precedes Beta (1). After 2 is renamed Gamma, a sort by another option and then
    // nameAZ must put Beta first, so the kept title key is not reused.
    EXPECT_EQ(ids(LibraryThreadSortOption::nameAZ), strings({"2", "1"}));
    threads[1].title = QStringLiteral("Gamma");
    EXPECT_EQ(ids(LibraryThreadSortOption::mostRecent), strings({"2", "1"}));
    EXPECT_EQ(ids(LibraryThreadSortOption::nameAZ), strings({"1", "2"}));
    // titles lists display titles in the order of threads, not of the sort.
    EXPECT_EQ(sort.sort(threads, LibraryThreadSortOption::nameAZ, resolver).titles, strings({"Beta", "Gamma"}));
}
