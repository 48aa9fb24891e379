/*
 * Registers the avatar-sheet scene, which puts the sidebar, a conversation and the import sheet
 * side by side so the same people's avatars can be compared across them. A fixed list of people,
 * some with contact photos, some with names only and one bare number, is written as scene contacts
 * and used to build five conversations in a private library, each a day older than the last.
 * Sender labels rotate between stored label, name and handle so that every form has to resolve to
 * the same person. The widget waits until each view's contacts resolver and the sheet's chat list
 * are ready, and its destructor tears down views, then model, then store, pumping the event loop
 * between them.
 */
#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "Database/ArchiveStore.h"
#include "ImportSheetSceneServices.h"
#include "Platform/ContactsAuthorization.h"
#include "SceneContacts.h"
#include "ScreenshotScene.h"
#include "Views/ImportArchiveSheet.h"
#include "Views/LibrarySidebarView.h"
#include "Views/ThreadDetailView.h"

#include <QHBoxLayout>
#include <QTemporaryDir>

namespace {

struct Person {
    QString name; // empty: nobody knows the number
    QString handle;
    QColor photo; // invalid: no contact card
};

// The same people on every surface: two with contact photos, names without a card, a number nobody knows.
const QList<Person>& people()
{
    static const QList<Person> list = {
        {QStringLiteral("Maya Okafor"), QStringLiteral("+14155550142"), QColor(231, 143, 92)},
        {QStringLiteral("Mary-Ann O'Neil"), QStringLiteral("mary-ann@example.org"), QColor()},
        {QString(), QStringLiteral("+14155550199"), QColor()},
        {QStringLiteral("Priya Raman"), QStringLiteral("+12065550199"), QColor(96, 150, 210)},
        {QStringLiteral("Jonas Brandt"), QStringLiteral("jonas@example.org"), QColor()},
        {QStringLiteral("Sam Whitfield"), QStringLiteral("+14155550177"), QColor()},
    };
    return list;
}

// The label Messages stores: a contact's handle alone, else the name with the handle in parentheses.
QString storedLabel(const Person& person)
{
    if (person.photo.isValid() || person.name.isEmpty())
        return person.handle;
    return person.name + QStringLiteral(" (") + person.handle + QLatin1Char(')');
}

// How a message names its sender, in turn the stored label, the person's name and the handle, as messages stored
// by different versions of Messages do; every form shows the person's one avatar.
QString senderLabel(const ImportedParticipant& sender, qsizetype index)
{
    // Trace for crew: index 1 Maya gives "Maya Okafor", 2 Mary-Ann gives her handle, 3 the unknown
    // number keeps its stored label, 4 Priya gives her name, 5 Jonas his handle, 6 Sam keeps "Sam
    // Whitfield (+14155550177)".
    if (index == 0 || index % 3 == 0)
        return sender.displayName;
    for (const Person& person : people()) {
        if (person.handle == sender.id)
            return index % 3 == 1 && !person.name.isEmpty() ? person.name : person.handle;
    }
    // Reached only for a sender who is not among people(); index 0, the owner, returns above.
    return sender.displayName;
}

// A conversation of the user with the people at these positions of people(); each of them says one line.
ImportedConversationArchive conversation(const QString& id, const QList<int>& with, int daysAgo)
{
    ImportedConversationArchive archive;
    archive.id = id;
    archive.participants.append(ImportedParticipant{QStringLiteral("you"), QStringLiteral("You")});
    for (const int index : with)
        archive.participants.append(ImportedParticipant{people().at(index).handle, storedLabel(people().at(index))});
    // Relative to now so the views show recent dates; each chat starts two hours before its day
    // offset.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-daysAgo).addSecs(-7200);
    const QStringList lines = {
        QStringLiteral("Are we still on for Saturday?"), QStringLiteral("Count me in, I’ll bring the map."),
        QStringLiteral("Running ten minutes late."),     QStringLiteral("Saved you a seat by the window."),
        QStringLiteral("See you at the trailhead!"),     QStringLiteral("Bringing coffee for everyone.")};
    for (qsizetype index = 0; index < archive.participants.size(); ++index) {
        const ImportedParticipant& sender = archive.participants.at(index);
        ImportedMessage message;
        message.id = id + QStringLiteral("-") + QString::number(index);
        message.isOutgoing = index == 0;
        message.senderID = sender.id;
        message.senderDisplayName = senderLabel(sender, index);
        // Lines are taken by (index - 1) mod 6, so crew's six others each say a different line.
        message.bodyText = index == 0 ? QStringLiteral("Who’s coming along?") : lines.value((index - 1) % lines.size());
        // Messages are five minutes apart.
        message.timestamp = start.addSecs(index * 300);
        message.service = ServiceKind::iMessage;
        archive.messages.append(message);
    }
    return archive;
}

struct Chat {
    const char* id;
    QList<int> with;
};

const QList<Chat>& chats()
{
    static const QList<Chat> list = {
        {"crew", {0, 1, 2, 3, 4, 5}}, {"maya", {0}}, {"mary", {1}}, {"number", {2}}, {"pair", {3, 4}}};
    return list;
}

// The sidebar, the conversation view and the import sheet side by side, over a library of their own.
class AvatarSheet : public QWidget {
public:
    explicit AvatarSheet(ScreenshotContext& context) : m_context(context)
    {
        setObjectName(QStringLiteral("avatarSheet"));
        QList<SceneContact> contacts;
        for (const Person& person : people())
            contacts.append({person.name, person.handle, person.photo});
        // Written before any model exists, so the resolvers created later can find these cards.
        writeSceneContacts(QStringLiteral("avatar-sheet.vcf"), contacts);
        context.settings()->setUseContactsNames(true);
        m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
        QList<MessagesChatCandidate> candidates;
        for (qsizetype index = 0; index < chats().size(); ++index) {
            const ImportedConversationArchive archive =
                conversation(QString::fromLatin1(chats()[index].id), chats()[index].with, int(index));
            QFuture<QString> stored =
                m_store->importArchive(ParsedArchivePayload::snapshot(archive, ImportSourceKind::jsonArchive));
            // Each import is awaited before the next; its result is not read.
            context.waitUntil([&] { return stored.isFinished(); });
            MessagesChatCandidate chat;
            // Candidate ids start at 1.
            chat.id = index + 1;
            chat.title = archive.id;
            // Skips participant 0, the owner.
            for (const ImportedParticipant& person : archive.participants.mid(1))
                chat.participantNames.append(person.displayName);
            chat.serviceName = QStringLiteral("iMessage");
            chat.startDate = archive.messages.first().timestamp;
            chat.endDate = archive.messages.last().timestamp;
            chat.messageCount = int(archive.messages.size());
            candidates.append(chat);
        }
        // The library's first refresh asks for Contacts as it does for a new user, who allows it here.
        ContactsAuthorization::setAccessPrompt(
            [](const QString&, ContactsAuthorization::Answer answer) { answer(true); });
        m_model = std::make_unique<AppViewModel>(m_store, context.scheduler(), context.settings());
        QFuture<void> refresh = m_model->refreshLibrary(false);
        context.waitUntil([&] { return refresh.isFinished(); });
        // Crew is selected explicitly, and the wait below holds until the model reports it as
        // selected.
        m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
        m_model->setSelectedThreadID(QStringLiteral("crew"));
        context.waitUntil([&] { return m_model->selectedThread().has_value(); });

        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_sidebar = new LibrarySidebarView(*m_model, this);
        m_sidebar->setFixedWidth(LibrarySidebarView::idealWidth);
        layout->addWidget(m_sidebar);
        ThreadDetailView::Seams seams;
        seams.scheduler = context.scheduler();
        seams.reduceMotion = true;
        m_detail = new ThreadDetailView(*m_model, seams, this);
        layout->addWidget(m_detail, 1);
        auto services = std::make_shared<ImportSheetSceneServices>();
        services->chats = candidates;
        services->contactsState = MessagesContactAccessState::authorized;
        ImportArchiveSheetHost host;
        host.preferredMode = [] { return MessagesImportMode::all; };
        // The factory hands back the same shared services object on every call.
        m_sheet = new ImportArchiveSheet(*m_model, host, this, nullptr, [services] { return services; });
        m_sheet->setFixedWidth(640);
        layout->addWidget(m_sheet);
        // Wide enough for the fixed-width sidebar, the 640-wide sheet and the conversation between
        // them.
        resize(1700, 760);
        m_sheet->open();
        show();
        // The picture is taken only once every resolver is ready and the sheet has finished
        // loading its chats.
        context.waitUntil([&] {
            const ImportSheetModel* sheet = m_sheet->sheetModel();
            return m_sidebar->contactsResolver().isReady() && m_detail->contactsResolver().isReady() && sheet &&
                   !sheet->isLoadingMessagesChats() && sheet->contactsResolver().isReady();
        });
        context.settle(100);
    }

    ~AvatarSheet() override
    {
        ContactsAuthorization::setAccessPrompt({});
        // Views go before the model they reference, and the model before the store, with a pump
        // between so the model's pending work sees it gone first.
        delete m_sheet;
        delete m_detail;
        delete m_sidebar;
        m_model.reset();
        m_context.settle(20);
        m_store.reset();
        m_context.settle(20);
    }

private:
    ScreenshotContext& m_context;
    QTemporaryDir m_folder;
    std::shared_ptr<ArchiveStore> m_store;
    std::unique_ptr<AppViewModel> m_model;
    LibrarySidebarView* m_sidebar = nullptr;
    ThreadDetailView* m_detail = nullptr;
    ImportArchiveSheet* m_sheet = nullptr;
};

// Called during static initialisation; the stored value only forces the call.
const bool registered = registerScreenshotScene(QStringLiteral("avatar-sheet"), [](ScreenshotContext& context) {
    return std::unique_ptr<QWidget>(std::make_unique<AvatarSheet>(context));
});

} // namespace
