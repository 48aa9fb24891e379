/*
 * Builds and registers by name the screenshot scenes of the library window, the welcome screen and
 * settings. LibrarySceneHost makes a library in a temporary folder and can fill it with fixed
 * conversations turned into archives by archiveOf. It writes matching contact cards, refreshes an
 * AppViewModel, and puts a LibrarySplitView over it. Scenes then drive the host through sort,
 * selection, search, keyboard focus or column visibility, waiting on the context until the model
 * shows the result. Teardown runs in a set order: the view, then the controller and model, then
 * the store, with settling between the steps.
 */
#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/DeviceAuthenticator.h"
#include "App/RootController.h"
#include "Database/ArchiveStore.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/FileRevealer.h"
#include "SceneContacts.h"
#include "ScreenshotScene.h"
#include "Views/Components/IPhoneAppQRView.h"
#include "Views/IntroOnboardingView.h"
#include "Views/LibrarySidebarView.h"
#include "Views/LibrarySplitView.h"
#include "Views/SettingsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Gives an already finished authenticated result, so the RootController never waits on a password.
class OpenAuthenticator : public DeviceAuthenticator {
public:
    QFuture<LocalDeviceAuthenticationResult> authenticate(const QString&) override
    {
        return QtFuture::makeReadyFuture(LocalDeviceAuthenticationResult::authenticated());
    }
};

struct Person {
    const char* name;
    const char* handle;
    QColor photo; // invalid: no contact photo
};

// People of the sidebar library; those with a colour have a contact card with a photo.
const QList<Person>& people()
{
    // Conversations refer to people by their index in this list, so reordering it changes who
    // belongs to which conversation.
    static const QList<Person> list = {
        {"Maya Okafor", "+14155550142", QColor(231, 143, 92)},
        {"Jonas Brandt", "jonas@example.org", QColor()},
        {"Priya Raman", "+12065550199", QColor(96, 150, 210)},
        {"Sam Whitfield", "+14155550177", QColor()},
        {"Lucía Fernández", "lucia.fernandez@example.com", QColor(190, 110, 170)},
        {"Zoë Laurent 🌻", "+33612345678", QColor()},
        {"Åsa Öberg", "asa@example.se", QColor()},
        {"Hannah Lee", "+13125550111", QColor()},
        {"Marcus Bell", "+13125550122", QColor(120, 170, 110)},
        {"Inês Duarte", "+13125550133", QColor()},
        {"Kenji Watanabe", "kenji@example.jp", QColor()},
        {"Oluwaseun Adebayo-Richardson", "+447700900321", QColor()},
        {"Fatima Zahra", "+212600000111", QColor()},
        {"Dad", "+15035550123", QColor(150, 130, 100)},
    };
    return list;
}

// Formats a person as name followed by the handle in parentheses, for example "A (b)". The at call
// expects an index within people().
QString label(int person)
{
    const Person& entry = people().at(person);
    return QString::fromUtf8(entry.name) + QStringLiteral(" (") + QString::fromUtf8(entry.handle) + QStringLiteral(")");
}

struct Conversation {
    const char* id;
    const char* title;
    // Indices into people(). An empty list means the user is the only participant.
    QList<int> others;
    // Whole days before now that the conversation's last message is dated.
    int daysAgo;
    QList<const char*> texts; // the last one is the preview; "" makes an empty last message
    bool lastIsOutgoing = false;
    bool attachmentLast = false;
};

QList<Conversation> conversations()
{
    return {
        {"maya", "", {0}, 0, {"Are we still on for the market?", "Running 5 minutes late, save me a spot!"}},
        {"hike",
         "Weekend Hiking Crew",
         {1, 2, 3},
         0,
         {"Trail report: clear to the top", "Let’s meet at 6:30 at the park-and-ride. Bring water, it’s going "
                                            "to be warm and the last stretch has no shade at all."}},
        {"lucia", "", {4}, 1, {"¿Viste el partido anoche?", "Booked for 7:30 🎉"}, true},
        {"zoe", "", {5}, 2, {"Merci pour les fleurs 🌻"}},
        {"asa", "", {6}, 3, {"Photo from the lake"}, false, true},
        {"bookclub",
         "Book Club",
         {7, 8, 9},
         4,
         {"Next month’s pick: The Remains of the Day", "Same place, first Tuesday?"}},
        {"choir",
         "Community Choir",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         5,
         {"Rehearsal moved to Thursday", "Sopranos, please bring the new scores"}},
        {"pair", "", {10, 12}, 8, {"Lunch at noon?", "See you both there"}, true},
        {"long", "", {11}, 12, {"Thanks again for everything, truly — I owe you one."}},
        {"dad", "", {13}, 20, {"Call me this weekend, I want to hear about the new job.", ""}},
        {"family", "Family", {13, 0, 4, 8}, 30, {"Grandma’s birthday on Sunday", "I’ll bring the cake"}},
        {"priya", "", {2}, 45, {"Thanks for the notes from the design review!"}},
        {"alone", "Notes to self", {}, 60, {"Buy stamps", ""}},
    };
}

// Contact cards with photos in the contacts folder.
void writeContacts()
{
    // All people are passed along. writeSceneContacts skips those without a valid colour.
    QList<SceneContact> contacts;
    for (const Person& person : people())
        contacts.append({QString::fromUtf8(person.name), QString::fromUtf8(person.handle), person.photo});
    writeSceneContacts(QStringLiteral("people.vcf"), contacts);
}

ImportedConversationArchive archiveOf(const Conversation& conversation)
{
    ImportedConversationArchive archive;
    archive.id = QString::fromUtf8(conversation.id);
    archive.title = QString::fromUtf8(conversation.title);
    // The user is always the first participant, under the id "you".
    archive.participants.append(ImportedParticipant{QStringLiteral("you"), QStringLiteral("You")});
    for (const int person : conversation.others)
        archive.participants.append(ImportedParticipant{QString::fromUtf8(people().at(person).handle), label(person)});
    // The last message falls daysAgo days and one extra hour before now.
    const QDateTime end = QDateTime::currentDateTimeUtc().addDays(-conversation.daysAgo).addSecs(-3600);
    for (qsizetype index = 0; index < conversation.texts.size(); ++index) {
        const bool last = index == conversation.texts.size() - 1;
        // Earlier messages alternate, with odd indices outgoing. Only the last one follows
        // lastIsOutgoing.
        const bool outgoing = last ? conversation.lastIsOutgoing : index % 2 == 1;
        // Senders cycle through the others by index: with others {1, 2, 3}, index 1 gives person
        // 2. With no others the sender is -1.
        const int sender =
            conversation.others.isEmpty() ? -1 : conversation.others.value(index % conversation.others.size());
        ImportedMessage message;
        message.id = archive.id + QStringLiteral("-") + QString::number(index);
        // A sender of -1 makes the message the user's, so people().at(-1) is never reached.
        message.isOutgoing = outgoing || sender < 0;
        message.senderID = message.isOutgoing ? QStringLiteral("you") : QString::fromUtf8(people().at(sender).handle);
        message.senderDisplayName = message.isOutgoing ? QStringLiteral("You") : label(sender);
        message.bodyText = QString::fromUtf8(conversation.texts.at(index));
        // Messages sit 600 seconds apart and end 600 seconds before end. With two texts, index 0
        // is 1200 seconds before end and index 1 is 600 seconds before.
        message.timestamp = end.addSecs((index - conversation.texts.size()) * 600);
        message.service = ServiceKind::iMessage;
        archive.messages.append(message);
    }
    if (conversation.attachmentLast) {
        ImportedAttachment photo;
        photo.id = archive.id + QStringLiteral("-photo");
        photo.type = AttachmentKind::image;
        photo.filename = QStringLiteral("IMG_0001.jpeg");
        photo.mimeType = QStringLiteral("image/jpeg");
        archive.attachments.append(photo);
        // The photo replaces the last message's text, so that message carries only the attachment.
        archive.messages.last().bodyText.clear();
        archive.messages.last().attachmentIDs.append(photo.id);
    }
    return archive;
}

// A window's content over a library of its own, which it closes after its widgets are gone.
class LibrarySceneHost : public QWidget {
public:
    LibrarySceneHost(ScreenshotContext& context, bool filled) : m_context(context)
    {
        setObjectName(QStringLiteral("librarySceneHost"));
        // Cards are written before the model exists, so the sidebar finds them on its first read.
        writeContacts();
        // The store lives inside m_folder. m_folder is declared before m_store, so it is created
        // first and removed last.
        m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
        if (filled) {
            for (const Conversation& conversation : conversations()) {
                QFuture<QString> stored = m_store->importArchive(
                    ParsedArchivePayload::snapshot(archiveOf(conversation), ImportSourceKind::jsonArchive));
                // Each import is waited on before the next one starts. The lambda captures stored
                // by reference, which is only valid inside this loop pass.
                context.waitUntil([&] { return stored.isFinished(); });
            }
        }
        context.settings()->setUseContactsNames(true);
        // The library's first refresh asks for Contacts as it does for a new user, who allows it here.
        ContactsAuthorization::setAccessPrompt(
            [](const QString&, ContactsAuthorization::Answer answer) { answer(true); });
        m_model = std::make_unique<AppViewModel>(m_store, context.scheduler(), context.settings());
        // The first refresh is waited on, so the list is already filled when the views are built.
        QFuture<void> refresh = m_model->refreshLibrary(false);
        context.waitUntil([&] { return refresh.isFinished(); });
        // The controller unlocks through m_authenticator, which always succeeds.
        m_root = std::make_unique<RootController>(*m_model, m_authenticator, *context.scheduler());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_content = new LibrarySplitView(*m_model, *m_root, this);
        layout->addWidget(m_content);
        resize(context.defaultSize());
    }

    ~LibrarySceneHost() override
    {
        // Clears the always-allow prompt, so later scenes do not inherit it.
        ContactsAuthorization::setAccessPrompt({});
        // Deleted here because as a child it would otherwise be destroyed by ~QWidget, after the
        // model and controller it refers to are gone.
        delete m_content;
        m_root.reset();
        m_model.reset();
        // Lets queued work finish before the store is released.
        m_context.settle(20);
        m_store.reset();
        // Settles again so the store is done before m_folder removes its files.
        m_context.settle(20);
    }

    AppViewModel& model() { return *m_model; }
    RootController& root() { return *m_root; }
    LibrarySplitView& content() { return *m_content; }

    // Shows the window and waits until the sidebar's contacts are read.
    void showAndSettle()
    {
        show();
        // Blocks until the sidebar's contacts resolver reports ready, then gives painting 100 ms.
        m_context.waitUntil([&] { return m_content->sidebar()->contactsResolver().isReady(); });
        m_context.settle(100);
    }

private:
    ScreenshotContext& m_context;
    QTemporaryDir m_folder;
    OpenAuthenticator m_authenticator;
    std::shared_ptr<ArchiveStore> m_store;
    std::unique_ptr<AppViewModel> m_model;
    std::unique_ptr<RootController> m_root;
    LibrarySplitView* m_content = nullptr;
};

std::unique_ptr<QWidget> libraryScene(ScreenshotContext& context, LibraryThreadSortOption option)
{
    // The sort is set before the host and its model are built. This helper does not show the
    // window.
    context.settings()->setLibrarySortOption(option);
    return std::make_unique<LibrarySceneHost>(context, true);
}

const bool libraryRegistered = registerScreenshotScene(QStringLiteral("library"), [](ScreenshotContext& context) {
    return libraryScene(context, LibraryThreadSortOption::mostRecent);
});

const bool libraryNamesRegistered =
    registerScreenshotScene(QStringLiteral("library-name-az"), [](ScreenshotContext& context) {
        auto host = std::make_unique<LibrarySceneHost>(context, true);
        context.settings()->setLibrarySortOption(LibraryThreadSortOption::nameAZ);
        host->showAndSettle();
        // Turned off before selecting. The wait that follows holds until the model reports a
        // selected thread.
        host->model().setRequiresExplicitThreadSelectionAfterLaunch(false);
        host->model().setSelectedThreadID(QStringLiteral("choir"));
        context.waitUntil([&] { return host->model().selectedThread().has_value(); });
        return std::unique_ptr<QWidget>(std::move(host));
    });

const bool libraryHandlesRegistered =
    registerScreenshotScene(QStringLiteral("library-handles-names-off"), [](ScreenshotContext& context) {
        auto host = libraryScene(context, LibraryThreadSortOption::numberHandle);
        // Names are switched off after the host is built, leaving handles in the list, sorted by
        // numberHandle.
        context.settings()->setUseContactsNames(false);
        return host;
    });

const bool librarySearchRegistered =
    registerScreenshotScene(QStringLiteral("library-search"), [](ScreenshotContext& context) {
        auto host = std::make_unique<LibrarySceneHost>(context, true);
        host->showAndSettle();
        auto* field = host->findChild<QLineEdit*>(QStringLiteral("librarySearchField"));
        field->setText(QStringLiteral("the"));
        // Emits the edit and then the return signal, as typing and submitting would. "the" matches
        // texts such as "Trail report: clear to the top", so the wait for non-empty results ends.
        emit field->textEdited(field->text());
        emit field->returnPressed();
        context.waitUntil([&] { return !host->model().librarySearchResults().isEmpty(); });
        return std::unique_ptr<QWidget>(std::move(host));
    });

const bool libraryEmptyRegistered =
    registerScreenshotScene(QStringLiteral("library-empty"), [](ScreenshotContext& context) {
        // No conversations are imported, so the library refreshes empty.
        return std::unique_ptr<QWidget>(std::make_unique<LibrarySceneHost>(context, false));
    });

// A key pressed on a widget as the keyboard would, so focus moved with Tab shows as the keyboard's.
void pressKey(QWidget* widget, Qt::Key key)
{
    // Sends a press and then a release through sendEvent, which delivers each one straight to the
    // widget.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// The smallest window the library allows.
const bool libraryEmptySmallestRegistered =
    registerScreenshotScene(QStringLiteral("library-empty-smallest"), [](ScreenshotContext& context) {
        auto host = std::make_unique<LibrarySceneHost>(context, false);
        // The window is sized by rootViewSize applied to the context's minimum size.
        host->resize(context.rootViewSize(context.minimumSize()));
        return std::unique_ptr<QWidget>(std::move(host));
    });

// The list driven from the keyboard: the focus moved down to the third conversation, which opened.
const bool libraryKeyboardRegistered =
    registerScreenshotScene(QStringLiteral("library-keyboard"), [](ScreenshotContext& context) {
        auto host = std::make_unique<LibrarySceneHost>(context, true);
        host->showAndSettle();
        host->activateWindow();
        QListView* list = host->content().sidebar()->threadList();
        // TabFocusReason makes the list show keyboard focus before the Down presses.
        list->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < 2; ++step)
            pressKey(list, Qt::Key_Down);
        context.waitUntil([&] { return host->model().selectedThread().has_value(); });
        return std::unique_ptr<QWidget>(std::move(host));
    });

// The sidebar hidden, as a one-conversation import leaves it; the toolbar's leading toggle brings it back.
const bool librarySidebarHiddenRegistered =
    registerScreenshotScene(QStringLiteral("library-sidebar-hidden"), [](ScreenshotContext& context) {
        auto host = std::make_unique<LibrarySceneHost>(context, true);
        host->showAndSettle();
        host->model().setRequiresExplicitThreadSelectionAfterLaunch(false);
        host->model().setSelectedThreadID(QStringLiteral("maya"));
        context.waitUntil([&] { return host->model().selectedThread().has_value(); });
        // Hides the sidebar after the selection has loaded, so the detail column shows that
        // conversation.
        host->root().setColumnVisibility(RootColumnVisibility::detailOnly);
        return std::unique_ptr<QWidget>(std::move(host));
    });

std::unique_ptr<IntroOnboardingView> welcome(ScreenshotContext& context)
{
    // All three actions do nothing, so clicks in the scene change nothing.
    auto view =
        std::make_unique<IntroOnboardingView>(context.viewModel(), IntroOnboardingView::Actions{[] {}, [] {}, [] {}});
    view->resize(context.defaultSize());
    return view;
}

const bool welcomeRegistered = registerScreenshotScene(
    QStringLiteral("welcome"), [](ScreenshotContext& context) { return std::unique_ptr<QWidget>(welcome(context)); });

// Names switched off and the import button reached with Tab, at the smallest window.
const bool welcomeKeyboardRegistered =
    registerScreenshotScene(QStringLiteral("welcome-keyboard"), [](ScreenshotContext& context) {
        context.settings()->setUseContactsNames(false);
        auto view = welcome(context);
        view->resize(context.rootViewSize(context.minimumSize()));
        view->show();
        view->activateWindow();
        context.settle(50);
        auto* import = view->findChild<QPushButton*>(QStringLiteral("importMessagesButton"));
        pressKey(view.get(), Qt::Key_Tab);
        // Tabs from the focused widget at most 8 times and stops as soon as the import button has
        // focus.
        for (int tabs = 0; tabs < 8 && !import->hasFocus(); ++tabs)
            pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        return std::unique_ptr<QWidget>(std::move(view));
    });

// The popup is a window of its own, which a grab of the card leaves out; the scene draws the same content where
// the popup opens.
const bool welcomeQRRegistered = registerScreenshotScene(QStringLiteral("welcome-qr"), [](ScreenshotContext& context) {
    auto view = welcome(context);
    view->show();
    context.settle(100);
    auto* link = view->findChild<QPushButton*>(QStringLiteral("welcomeQRLink"));
    auto* popover = new QFrame(view.get());
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IPhoneAppQRView(popover));
    popover->adjustSize();
    // The anchor is the top centre of the link, in the view's coordinates.
    const QPoint anchor = link->mapTo(view.get(), QPoint(link->width() / 2, 0));
    // Centres the popover above the anchor with a 4-pixel gap. With the anchor at x 300 and a
    // popover 200 wide, its left edge lands at 100.
    popover->move(anchor.x() - popover->width() / 2, anchor.y() - popover->height() - 4);
    popover->show();
    return std::unique_ptr<QWidget>(std::move(view));
});

const bool settingsRegistered = registerScreenshotScene(QStringLiteral("settings"), [](ScreenshotContext& context) {
    // Static, so the revealer lives as long as any view built from it. Its open callback always
    // reports true.
    static FileRevealer revealer(QDBusConnection(QString()), [](const QUrl&) { return true; });
    auto view = std::make_unique<SettingsView>(context.viewModel(), revealer,
                                               [](const QString&, const std::function<void()>&) {});
    // A fixed size instead of the context's default.
    view->resize(560, 420);
    return std::unique_ptr<QWidget>(std::move(view));
});

} // namespace
