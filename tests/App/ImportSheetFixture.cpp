/*
 * Implements the fixture's sheet setup over fake services. SetUp unlocks the session and builds an
 * all-scope sheet. makeSheet wires callbacks that log into m_events and hand out authorization
 * futures, each from a fresh QPromise that is answered at once unless m_holdAuthorization is set.
 * appearWith shows the sheet and completes the fake listing that appear requested.
 */
#include "ImportSheetFixture.h"

#include "support/TestSupport.h"

void ImportSheetFixture::SetUp()
{
    ViewModelFixture::SetUp();
    m_services = std::make_shared<FakeImportSheetServices>();
    m_model->setSessionUnlocked(true);
    makeSheet(MessagesImportMode::all);
}

void ImportSheetFixture::TearDown()
{
    // The sheet refers to the base fixture's model, so it is destroyed and its queued work settled
    // before the base teardown.
    m_sheet.reset();
    AppTestSupport::settle();
    ViewModelFixture::TearDown();
}

void ImportSheetFixture::makeSheet(MessagesImportMode mode)
{
    ImportSheetCallbacks callbacks;
    // Each request replaces m_authorization with a new started promise, so a held answer always
    // goes to the latest request.
    callbacks.authorizeImport = [this] {
        m_events.append(QStringLiteral("authorize"));
        m_authorization = std::make_shared<QPromise<bool>>();
        m_authorization->start();
        QFuture<bool> future = m_authorization->future();
        if (!m_holdAuthorization)
            answerAuthorization(m_allowImport);
        return future;
    };
    callbacks.onImportCompleted = [this](MessagesImportMode completed, const QList<QString>& ids) {
        m_events.append(QStringLiteral("completed ") + rawValue(completed) + QLatin1Char(' ') +
                        QStringList(ids).join(QLatin1Char(',')));
    };
    callbacks.onClose = [this] { m_events.append(QStringLiteral("close")); };
    m_sheet = std::make_unique<ImportSheetModel>(*m_model, m_services, m_panels, mode, callbacks);
}

// Valid only after authorizeImport has run at least once; it finishes the most recent promise with
// the given result.
void ImportSheetFixture::answerAuthorization(bool allowed)
{
    m_authorization->addResult(allowed);
    m_authorization->finish();
}

void ImportSheetFixture::appearWith(const QList<MessagesChatCandidate>& chats)
{
    // Counting the listings first makes the wait target the listing this appear starts, not one
    // left over from an earlier call.
    const qsizetype before = m_services->listings.size();
    m_sheet->appear();
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() > before; }));
    m_services->listings.last().finish(chats);
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
}

MessagesChatCandidate ImportSheetFixture::chat(qint64 id, const QString& title, const QList<QString>& participants,
                                               std::optional<QString> service, const QString& startISO,
                                               const QString& endISO, int messageCount)
{
    MessagesChatCandidate candidate;
    candidate.id = id;
    candidate.title = title;
    candidate.participantNames = participants;
    candidate.serviceName = std::move(service);
    // Empty ISO strings leave the dates unset; given dates are converted to UTC.
    if (!startISO.isEmpty())
        candidate.startDate = TestSupport::instant(startISO).toUTC();
    if (!endISO.isEmpty())
        candidate.endDate = TestSupport::instant(endISO).toUTC();
    candidate.messageCount = messageCount;
    return candidate;
}

QList<MessagesChatCandidate> ImportSheetFixture::threeChats()
{
    return {chat(1, QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, QStringLiteral("iMessage"),
                 QStringLiteral("2024-05-03T10:00:00-04:00"), QStringLiteral("2024-05-07T20:00:00-04:00"), 4),
            chat(2, QStringLiteral("Book Club"), {QStringLiteral("x@example.org"), QStringLiteral("+14155550199")},
                 QStringLiteral("SMS"), QStringLiteral("2023-01-02T10:00:00-05:00"),
                 QStringLiteral("2023-03-04T10:00:00-05:00"), 1234),
            chat(3, QStringLiteral("Carl (415) 555-0100"), {}, std::nullopt, {}, {}, 0)};
}
