#include "Views/ImportArchiveSheet.h"
#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/FakeImportSheetServices.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Views/ImportSheetChatListModel.h"
#include "Views/MessagesFolderDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

MessagesChatCandidate chat(qint64 id, const QString& title, const QList<QString>& people, int count)
{
    MessagesChatCandidate candidate;
    candidate.id = id;
    candidate.title = title;
    candidate.participantNames = people;
    candidate.serviceName = QStringLiteral("iMessage");
    candidate.messageCount = count;
    return candidate;
}

bool waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(10'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

} // namespace

// The panel over fake services, names off, shown in a window of its own.
class ImportArchiveSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QSettings().clear();
        m_settings = std::make_shared<AppSettings>();
        m_settings->setUseContactsNames(false);
        m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
        m_model = std::make_unique<AppViewModel>(m_store, std::make_shared<TimerDelayScheduler>(), m_settings);
        m_services = std::make_shared<FakeImportSheetServices>();
        m_panels = std::make_shared<FakeFilePanels>();
    }

    void TearDown() override
    {
        m_sheet.reset();
        m_model.reset();
        QCoreApplication::processEvents();
        m_store.reset();
        QSettings().clear();
    }

    // Shows the panel and finishes its lookup with the chats.
    void show(const QList<MessagesChatCandidate>& chats)
    {
        ImportArchiveSheetHost host;
        host.preferredMode = [] { return MessagesImportMode::all; };
        host.callbacks.authorizeImport = [] { return QtFuture::makeReadyFuture(true); };
        host.callbacks.onClose = [this] {
            ++m_closed;
            m_model->setShowingImportSheet(false);
        };
        m_sheet =
            std::make_unique<ImportArchiveSheet>(*m_model, host, nullptr, m_panels, [this] { return m_services; });
        m_sheet->resize(860, 640);
        m_sheet->show();
        ASSERT_TRUE(
            waitUntil([this] { return m_sheet->sheetModel() && m_sheet->sheetModel()->hasStartedAutomaticLookup(); }));
        if (!m_services->listings.isEmpty()) {
            m_services->listings.last().finish(chats);
            ASSERT_TRUE(waitUntil([this] { return !m_sheet->sheetModel()->isLoadingMessagesChats(); }));
        }
    }

    template <typename T> T* find(const char* name) const
    {
        T* found = m_sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }

    QTemporaryDir m_folder;
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<ArchiveStore> m_store;
    std::unique_ptr<AppViewModel> m_model;
    std::shared_ptr<FakeImportSheetServices> m_services;
    std::shared_ptr<FakeFilePanels> m_panels;
    std::unique_ptr<ImportArchiveSheet> m_sheet;
    int m_closed = 0;
};

TEST_F(ImportArchiveSheetTest, AListedFolderShowsItsConversationsAndControls)
{
    show({chat(1, QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, 4),
          chat(2, QStringLiteral("Book Club"), {QStringLiteral("x@example.org")}, 1234),
          chat(3, QStringLiteral("Carl"), {QStringLiteral("+14155550100")}, 1)});
    EXPECT_EQ(text("importTitle"), QStringLiteral("Add Conversations"));
    EXPECT_EQ(find<QLabel>("folderLine")->toolTip(), QStringLiteral("/home/fake/Library/Messages"));
    EXPECT_FALSE(shown("fetchCard"));
    EXPECT_FALSE(shown("fullDiskAccessCard"));
    EXPECT_FALSE(shown("validationCard"));
    EXPECT_TRUE(shown("listBlock"));
    EXPECT_FALSE(shown("listStateLabel"));
    EXPECT_FALSE(shown("noMatchLabel"));
    EXPECT_FALSE(shown("contactsStatusButton")) << "names are off";
    EXPECT_FALSE(shown("forgetFolderButton"));
    EXPECT_EQ(find<QPushButton>("rescanButton")->text(), QStringLiteral("Refresh List"));
    EXPECT_EQ(text("contactsMessageLabel"), QStringLiteral("Showing phone numbers and email addresses."));
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("3 shown • 3 available • 3 selected"));
    EXPECT_EQ(text("selectionPromptLabel"), QStringLiteral("Conversations remain separate after import."));
    auto* primary = find<QPushButton>("primaryButton");
    EXPECT_EQ(primary->text(), QStringLiteral("Import All 3 Conversations"));
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_FALSE(find<QPushButton>("fullDiskAccessSettingsButton")->isVisibleTo(m_sheet.get()));
    EXPECT_EQ(find<QListView>("conversationList")->model()->rowCount(), 3);
    for (QLabel* label : m_sheet->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();

    find<QPushButton>("scopeSingleButton")->click();
    EXPECT_EQ(text("scopeNameLabel"), QStringLiteral("Choose Conversations"));
    EXPECT_EQ(primary->text(), QStringLiteral("Import Selected Conversations"));
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(find<QPushButton>("clearSelectionButton")->isEnabled());
}

TEST_F(ImportArchiveSheetTest, TypingFiltersAndAClickTogglesARow)
{
    show({chat(1, QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, 4),
          chat(2, QStringLiteral("Book Club"), {QStringLiteral("x@example.org")}, 1234),
          chat(3, QStringLiteral("Carl"), {QStringLiteral("+14155550100")}, 1)});
    auto* list = find<QListView>("conversationList");
    auto* search = find<QLineEdit>("searchField");
    QTest::keyClicks(search, QStringLiteral("BO"));
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Book Club"));
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("1 shown • 3 available • 3 selected"));
    QTest::keyClicks(search, QStringLiteral("zz"));
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_TRUE(shown("noMatchLabel"));
    EXPECT_FALSE(find<QPushButton>("selectShownButton")->isEnabled());
    search->clear();
    EXPECT_EQ(list->model()->rowCount(), 3);

    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("3 shown • 3 available • 2 selected"));
    EXPECT_EQ(find<QPushButton>("primaryButton")->text(), QStringLiteral("Import 2 Conversations"));
    EXPECT_FALSE(list->model()->index(1, 0).data(ImportSheetChatListModel::SelectedRole).toBool());
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Add this conversation to the import selection"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("3 shown • 3 available • 3 selected"));
}

TEST_F(ImportArchiveSheetTest, MarkupInTitlesAndPathsIsShownLiterally)
{
    m_services->detection = MessagesStoreAutoDetectionResult::ready(QStringLiteral("/tmp/<b>Messages</b>"));
    show({chat(1, QStringLiteral("<i>Party</i> & <b>friends</b>"), {}, 2)});
    auto* list = find<QListView>("conversationList");
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("<i>Party</i> & <b>friends</b>"));
    EXPECT_EQ(find<QLabel>("folderLine")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text("folderLine").contains(QStringLiteral("<b>")));
}

TEST_F(ImportArchiveSheetTest, DeniedAccessShowsTheCardAndThePermissionBlockOnly)
{
    m_services->fullDiskAccess = FullDiskAccessStatus::denied();
    show({});
    EXPECT_TRUE(shown("fullDiskAccessCard"));
    EXPECT_TRUE(shown("permissionBlock"));
    EXPECT_FALSE(shown("scopeBlock"));
    EXPECT_FALSE(shown("searchField"));
    EXPECT_FALSE(shown("listBlock"));
    EXPECT_FALSE(find<QPushButton>("fullDiskAccessSettingsButton")->isVisibleTo(m_sheet.get()));
    EXPECT_EQ(find<QPushButton>("fullDiskAccessRetryButton")->text(), QStringLiteral("I've Granted Access — Retry"));
    EXPECT_EQ(find<QPushButton>("rescanButton")->text(), QStringLiteral("Scan Again"));

    // Choosing a folder from the card lists it; its button waits meanwhile.
    m_panels->answer = QStringLiteral("/elsewhere/chat.db");
    find<QPushButton>("permissionFolderButton")->click();
    EXPECT_FALSE(find<QPushButton>("permissionFolderButton")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("useContactsNamesSwitch")->isEnabled());
    m_services->listings.last().finish({chat(4, QStringLiteral("Dee"), {}, 1)});
    ASSERT_TRUE(waitUntil([this] { return !m_sheet->sheetModel()->isLoadingMessagesChats(); }));
    EXPECT_FALSE(shown("fullDiskAccessCard"));
    EXPECT_TRUE(shown("listBlock"));
    EXPECT_TRUE(shown("forgetFolderButton"));
}

TEST_F(ImportArchiveSheetTest, CancelClosesAndAFreshModelComesWithTheNextOpening)
{
    m_model->setShowingImportSheet(true);
    show({chat(1, QStringLiteral("Bea"), {}, 1)});
    find<QLineEdit>("searchField")->setText(QStringLiteral("bea"));
    find<QPushButton>("cancelButton")->click();
    EXPECT_EQ(m_closed, 1);
    EXPECT_FALSE(m_sheet->sheetModel());

    m_model->setShowingImportSheet(true);
    m_sheet->open();
    ASSERT_TRUE(m_sheet->sheetModel());
    EXPECT_TRUE(m_sheet->sheetModel()->messagesSearchText().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("searchField")->text().isEmpty());
}

TEST(MessagesFolderDialogTest, TakesAFolderOrAChatDatabase)
{
    QTemporaryDir home;
    const QString messages = home.filePath(QStringLiteral("Library/Messages"));
    QDir().mkpath(messages);
    QFile database(messages + QStringLiteral("/chat.db"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    const QString message =
        QStringLiteral("Choose the Messages folder on this Mac so Morrowlark can read your conversations.");

    MessagesFolderDialog folderDialog(message, messages, nullptr);
    EXPECT_EQ(folderDialog.windowTitle(), message);
    EXPECT_EQ(folderDialog.labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    EXPECT_TRUE(folderDialog.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(QDir(folderDialog.directory()).canonicalPath(), QDir(messages).canonicalPath());
    folderDialog.accept(); // nothing highlighted: the folder shown
    EXPECT_EQ(folderDialog.result(), QDialog::Accepted);
    EXPECT_EQ(QDir(folderDialog.chosenPath()).canonicalPath(), QDir(messages).canonicalPath());

    MessagesFolderDialog fileDialog(message, messages, nullptr);
    fileDialog.selectFile(messages + QStringLiteral("/chat.db"));
    fileDialog.accept();
    EXPECT_EQ(QFileInfo(fileDialog.chosenPath()).canonicalFilePath(),
              QFileInfo(messages + QStringLiteral("/chat.db")).canonicalFilePath());

    MessagesFolderDialog parentDialog(message, messages, nullptr);
    parentDialog.setDirectory(home.filePath(QStringLiteral("Library")));
    parentDialog.selectFile(messages);
    parentDialog.accept();
    EXPECT_EQ(QDir(parentDialog.chosenPath()).canonicalPath(), QDir(messages).canonicalPath())
        << "a highlighted folder is the answer, not a place to open";

    // Any other file stands for the folder that holds it.
    QFile notes(messages + QStringLiteral("/chat.db-wal"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    MessagesFolderDialog otherFile(message, messages, nullptr);
    otherFile.selectFile(notes.fileName());
    otherFile.accept();
    EXPECT_EQ(otherFile.result(), QDialog::Accepted);
    EXPECT_EQ(QDir(otherFile.chosenPath()).canonicalPath(), QDir(messages).canonicalPath());

    MessagesFolderDialog elsewhere(message, home.filePath(QStringLiteral("missing")), nullptr);
    EXPECT_EQ(QDir(elsewhere.directory()).canonicalPath(), QDir::home().canonicalPath());
}
