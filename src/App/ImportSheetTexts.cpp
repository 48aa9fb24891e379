/*
 * Turns import states and failures into text for the import sheet. ImportSheetFailure::from
 * reduces any thrown error to an optional importer kind plus a description. The describe and
 * humanReadable functions then pick a sentence for that kind, in the wording of the context they
 * serve: automatic detection, a folder the user chose, or importing one conversation. Each falls
 * back to generic text when the kind is absent or unlisted. The remaining helpers format progress
 * and counts with the current locale, shorten contact titles and write auto-detect log lines;
 * nothing is shared between calls except two function-local static strings.
 */
#include "App/ImportSheetTexts.h"

#include "Utilities/LogOutput.h"
#include "Utilities/MorrowlarkError.h"

#include <QLocale>
#include <cstdio>

#include <unistd.h>

// Rethrowing is how the stored exception's type is recovered. The catch clauses are tried in
// order, so only a MessagesStoreImportError keeps its kind, and every other error reaches the
// sheet with no kind and just its text.
ImportSheetFailure ImportSheetFailure::from(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MessagesStoreImportError& known) {
        return {known.kind(), known.errorDescription()};
    } catch (const MorrowlarkError& other) {
        return {std::nullopt, other.errorDescription()};
    } catch (const std::exception& other) {
        // what() is narrow text, so it is decoded with the local 8-bit codec.
        return {std::nullopt, QString::fromLocal8Bit(other.what())};
    } catch (...) {
        return {std::nullopt, QStringLiteral("An unknown error occurred.")};
    }
}

// Returns an empty optional only when the state is outside the listed values, since the switch has
// no default.
std::optional<QString> ImportSheetTexts::contactsMessage(MessagesContactAccessState state, bool demo)
{
    // The demo flag overrides every access state.
    if (demo)
        return QStringLiteral("This demo build uses only the bundled Tobin conversations.");
    switch (state) {
    case MessagesContactAccessState::authorized:
        return QStringLiteral("Using contact names available on this Mac.");
    case MessagesContactAccessState::notDetermined:
        return QStringLiteral("Turn this on if you would like saved contact names to appear.");
    case MessagesContactAccessState::denied:
        return QStringLiteral("Contacts access is off. Morrowlark will show phone numbers or email addresses.");
    case MessagesContactAccessState::disabledByChoice:
        return QStringLiteral("Showing phone numbers and email addresses.");
    case MessagesContactAccessState::unavailable:
        return QStringLiteral("Showing phone numbers and email addresses in this build.");
    }
    return std::nullopt;
}

// Short lowercase phrases for logging. An unknown or absent kind returns the error's own
// description rather than a canned phrase.
QString ImportSheetTexts::describeAutoDetectFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::folderNotFound)
        return QStringLiteral("folder not found");
    if (failure.kind == Kind::databaseNotFound)
        return QStringLiteral("chat.db missing");
    if (failure.kind == Kind::databaseUnreadable)
        return QStringLiteral("chat.db unreadable");
    return failure.description;
}

// A kind outside these three, including an absent kind, gets the general sentence that points to
// choosing the folder by hand.
QString ImportSheetTexts::humanReadableAutoDetectFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::folderNotFound)
        return QStringLiteral("Messages doesn’t look ready on this Mac yet. Open Messages once and let it load, then "
                              "try again. If needed, you can choose the Messages folder manually.");
    if (failure.kind == Kind::databaseNotFound)
        return QStringLiteral("Morrowlark found Messages on this Mac, but there isn’t a local conversation archive "
                              "ready yet. Open Messages and let it finish loading, then try again.");
    if (failure.kind == Kind::databaseUnreadable)
        return QStringLiteral("Morrowlark found Messages on this Mac, but couldn’t read it yet. Open Messages once, "
                              "then try again. If needed, you can choose the Messages folder manually.");
    return QStringLiteral("Morrowlark couldn’t automatically read Messages on this Mac yet. You can choose the "
                          "Messages folder manually if you’d like to try again.");
}

QString ImportSheetTexts::humanReadableManualSelectionFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::folderNotFound)
        return QStringLiteral(
            "Morrowlark couldn’t open that folder. Choose the Messages folder on this Mac and try again.");
    if (failure.kind == Kind::databaseNotFound)
        return QStringLiteral("Morrowlark couldn’t find Messages in the folder you chose. Choose the Messages folder "
                              "on this Mac and try again.");
    if (failure.kind == Kind::databaseUnreadable)
        return QStringLiteral(
            "Morrowlark found Messages in that folder, but couldn’t read it yet. Open Messages once, then try again.");
    return QStringLiteral("Morrowlark couldn’t read from the folder you chose. Make sure it’s the Messages folder on "
                          "this Mac, then try again.");
}

QString ImportSheetTexts::humanReadableImportFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    // Both database kinds give the same advice here, because the fix is the same: let the source
    // finish loading.
    if (failure.kind == Kind::databaseNotFound || failure.kind == Kind::databaseUnreadable)
        return QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Open Messages on this Mac, let it "
                              "finish loading, then try again.");
    if (failure.kind == Kind::threadNotFound)
        return QStringLiteral(
            "That conversation wasn’t available on this Mac anymore. Refresh the list and try again.");
    return QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Please try again in a moment.");
}

// Shows the conversation being worked on rather than the ones finished. With completedCount 2 and
// totalCount 5 it reads "3 of 5". The std::min keeps it at "5 of 5" once all 5 are done, instead
// of "6 of 5".
QString ImportSheetTexts::bulkImportProgressMessage(const MessagesBulkImportProgress& progress)
{
    switch (progress.phase) {
    case MessagesBulkImportProgress::Phase::preparing:
        return QStringLiteral("Preparing conversations…");
    case MessagesBulkImportProgress::Phase::importing:
        return QStringLiteral("Adding conversations to your library… ") +
               formattedCount(std::min(progress.completedCount + 1, progress.totalCount)) + QStringLiteral(" of ") +
               formattedCount(progress.totalCount);
    case MessagesBulkImportProgress::Phase::finishing:
        return QStringLiteral("Saving conversation index…");
    }
    return {};
}

// With no failures only the imported count is shown. Otherwise it gives imported of requested,
// plus the failure count, e.g. "7 of 9 conversations imported. 2 were not available locally."
QString ImportSheetTexts::bulkImportCompletionMessage(const MessagesBulkImportResult& result)
{
    if (result.failures.isEmpty())
        return formattedCount(result.importedThreadIDs.size()) + QStringLiteral(" conversations imported.");
    return formattedCount(result.importedThreadIDs.size()) + QStringLiteral(" of ") +
           formattedCount(result.requestedCount) + QStringLiteral(" conversations imported. ") +
           formattedCount(result.failures.size()) + QStringLiteral(" were not available locally.");
}

QString ImportSheetTexts::chatMessageCountText(int count)
{
    // Only exactly 1 takes the singular; 0 and negatives read "0 messages" and so on.
    if (count == 1)
        return QStringLiteral("1 message");
    return formattedCount(count) + QStringLiteral(" messages");
}

// Keeps only the name when the parenthesised part looks like an address or a phone number. "Front
// Desk (555 123 4567)" has 10 digits, more than 6, and becomes "Front Desk". "Team (work)" has no
// '@' and no digits, so it returns nothing. The first '(' and the last ')' bound the inner part,
// so nested parentheses stay inside it.
std::optional<QString> ImportSheetTexts::simplifiedContactTitle(const QString& raw)
{
    const QString trimmed = raw.trimmed();
    const qsizetype open = trimmed.indexOf(QLatin1Char('('));
    const qsizetype close = trimmed.lastIndexOf(QLatin1Char(')'));
    // Also rejects a ')' that comes before the '(' and text with only one of the two.
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    const QString name = trimmed.left(open).trimmed();
    const QString inner = trimmed.mid(open + 1, close - open - 1).trimmed();
    if (name.isEmpty() || inner.isEmpty())
        return std::nullopt;
    if (inner.contains(QLatin1Char('@')))
        return name;
    int digits = 0;
    for (const QChar character : inner) {
        if (character.isNumber())
            ++digits;
    }
    if (digits > 6)
        return name;
    return std::nullopt;
}

// Uses the default locale, so group separators follow the user's settings, e.g. 12345 becomes
// "12,345" in an English locale.
QString ImportSheetTexts::formattedCount(qint64 count)
{
    return QLocale().toString(count);
}

void ImportSheetTexts::logAutoDetect(const QString& message)
{
    // On the main thread: a launcher's output that no one reads loses the line rather than freezing the window.
    std::fflush(stdout);
    // Flushing first makes anything already buffered by stdio reach the descriptor before this raw
    // write, so lines keep their order.
    LogOutput::writeLine(STDOUT_FILENO,
                         QStringLiteral("[Morrowlark][MessagesAutoDetect] ").toUtf8() + message.toUtf8());
}

// The function-local static is built on the first call and lives for the rest of the program,
// which keeps the returned reference valid.
const QString& ImportSheetTexts::contactsUsageMessage()
{
    static const QString text = QStringLiteral("Contacts is used only to show names instead of phone numbers.");
    return text;
}

const QString& ImportSheetTexts::folderPanelMessage()
{
    static const QString text =
        QStringLiteral("Choose the Messages folder on this Mac so Morrowlark can read your conversations.");
    return text;
}
