/*
 * Builds screenshot scenes of the import-archive sheet and registers each one under a name. Every
 * scene goes through buildSheetScene. There, a SceneSetup's first function configures a fresh
 * ImportSheetSceneServices, setting chats, detection, disk access, import failure or saved access.
 * The sheet is then opened in a SheetOverlay on a backdrop sized like the main window's root view.
 * The build waits for the sheet model's automatic lookup and contacts resolver, and the optional
 * second function then acts on the model before a last settle. The registrations differ only in
 * these functions, the import mode and the window size.
 */
#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/ImportSheetServices.h"
#include "Import/MessagesStoreImportError.h"
#include "ImportSheetSceneServices.h"
#include "ScreenshotScene.h"
#include "Views/Components/SheetOverlay.h"
#include "Views/ImportArchiveSheet.h"

#include <QPainter>
#include <QPromise>
#include <QTimeZone>
#include <exception>

namespace {

// Computed once during static initialization and used by the folder-missing scene.
const QString messagesFolder = sceneMessagesFolder();

using SceneServices = ImportSheetSceneServices;

// Dates are parsed as ISO 8601; a string that does not parse leaves an invalid QDateTime.
MessagesChatCandidate candidate(qint64 id, const QString& title, const QList<QString>& people, const QString& service,
                                const QString& start, const QString& end, int count)
{
    MessagesChatCandidate chat;
    chat.id = id;
    chat.title = title;
    chat.participantNames = people;
    chat.serviceName = service;
    chat.startDate = QDateTime::fromString(start, Qt::ISODate);
    chat.endDate = QDateTime::fromString(end, Qt::ISODate);
    chat.messageCount = count;
    return chat;
}

// Eight chats with varied services, participant counts and sizes. Chat 16 has equal start and end
// dates and a count of one, and chats 12 and 13 are the ones later scenes select.
QList<MessagesChatCandidate> sampleChats()
{
    QList<MessagesChatCandidate> chats = {
        candidate(11, QStringLiteral("Maya Lindqvist"), {QStringLiteral("Maya Lindqvist (+14155550134)")},
                  QStringLiteral("iMessage"), QStringLiteral("2021-03-02T09:00:00Z"),
                  QStringLiteral("2024-05-30T18:20:00Z"), 4812),
        candidate(12, QStringLiteral("Weekend Hikers"),
                  {QStringLiteral("Jonah Park (jonah@example.org)"), QStringLiteral("Ines Duarte (+447700900123)"),
                   QStringLiteral("Sam Okafor (+14155550177)")},
                  QStringLiteral("iMessage"), QStringLiteral("2022-06-11T07:30:00Z"),
                  QStringLiteral("2024-05-28T21:05:00Z"), 1264),
        candidate(13, QStringLiteral("Grandma Ruth"), {QStringLiteral("Grandma Ruth (+16175550101)")},
                  QStringLiteral("SMS"), QStringLiteral("2019-12-24T15:00:00Z"), QStringLiteral("2024-05-26T16:45:00Z"),
                  377),
        candidate(14, QStringLiteral("Ana Sousa (ana@example.org)"), {QStringLiteral("ana@example.org")},
                  QStringLiteral("iMessage"), QStringLiteral("2023-09-01T12:00:00Z"),
                  QStringLiteral("2024-05-20T10:10:00Z"), 58),
        candidate(15, QStringLiteral("Book Club"),
                  {QStringLiteral("Priya Nair (+13105550188)"), QStringLiteral("Leo Martin (leo@example.org)")},
                  QStringLiteral("iMessage"), QStringLiteral("2020-01-15T19:00:00Z"),
                  QStringLiteral("2024-04-30T20:00:00Z"), 903),
        candidate(16, QStringLiteral("+1 (415) 555-0199"), {QStringLiteral("+14155550199")}, QStringLiteral("SMS"),
                  QStringLiteral("2024-02-02T08:00:00Z"), QStringLiteral("2024-02-02T08:00:00Z"), 1),
        candidate(17, QStringLiteral("Theo Brandt"), {QStringLiteral("Theo Brandt (theo@example.org)")},
                  QStringLiteral("iMessage"), QStringLiteral("2018-05-05T10:00:00Z"),
                  QStringLiteral("2023-11-11T11:11:00Z"), 2210),
        candidate(18, QStringLiteral("Dentist"), {QStringLiteral("Dentist (+16505550142)")}, QStringLiteral("SMS"),
                  QStringLiteral("2023-03-03T09:00:00Z"), QStringLiteral("2023-10-03T09:00:00Z"), 12),
    };
    return chats;
}

// The window colour behind the sheet, as the root view of a main window paints it.
class SceneBackdrop : public QWidget {
protected:
    // Fills the whole widget with the palette's Window colour on every repaint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }
};

// Describes one scene. services runs before the sheet exists, and after runs on its model once the
// model is ready; an empty function is skipped. The brace lists below set the fields in
// declaration order.
struct SceneSetup {
    std::function<void(SceneServices&)> services;
    std::function<void(ImportSheetModel&)> after;
    MessagesImportMode mode = MessagesImportMode::all;
    // In the smallest main window rather than one of the first size.
    bool smallestWindow = false;
};

std::unique_ptr<QWidget> buildSheetScene(ScreenshotContext& context, const SceneSetup& setup)
{
    // Contact names are switched on in the context's settings before the sheet is built.
    context.settings()->setUseContactsNames(true);
    // Shared so that the factory lambda given to the sheet hands out this same configured instance
    // each time; the lambda's copy keeps it alive after this function returns.
    auto services = std::make_shared<SceneServices>();
    if (setup.services)
        setup.services(*services);
    ImportArchiveSheetHost host;
    // The mode is captured by value, so the host keeps no reference to setup.
    host.preferredMode = [mode = setup.mode] { return mode; };
    // Authorization resolves at once to true, so the sheet never waits on it.
    host.callbacks.authorizeImport = [] { return QtFuture::makeReadyFuture(true); };
    auto backdrop = std::make_unique<SceneBackdrop>();
    backdrop->setObjectName(QStringLiteral("importSheetScene"));
    // Sized to the root view of either the smallest window or the default one, as
    // setup.smallestWindow chooses.
    backdrop->resize(context.rootViewSize(setup.smallestWindow ? context.minimumSize() : context.defaultSize()));
    // The overlay the root view puts the sheet in, so the panel takes the size it takes in the window.
    auto* overlay = new SheetOverlay(0.52, ImportArchiveSheet::overlayGeometry(), backdrop.get());
    auto* sheet = new ImportArchiveSheet(context.viewModel(), host, nullptr, nullptr, [services] { return services; });
    overlay->setContent(sheet);
    sheet->open();
    // The wait polls sheetModel(), treats null as not ready, and then requires both a started
    // automatic lookup and a ready contacts resolver.
    context.waitUntil([sheet] {
        ImportSheetModel* model = sheet->sheetModel();
        return model && model->hasStartedAutomaticLookup() && model->contactsResolver().isReady();
    });
    // Settled once before after runs and once again afterwards, so the screenshot shows the state
    // the model's action leads to.
    context.settle();
    if (setup.after) {
        setup.after(*sheet->sheetModel());
        context.settle();
    }
    return backdrop;
}

void registerSheetScene(const char* name, SceneSetup setup)
{
    // setup is copied into the lambda, so each registered scene keeps its own configuration.
    registerScreenshotScene(QString::fromLatin1(name),
                            [setup](ScreenshotContext& context) { return buildSheetScene(context, setup); });
}

const bool registered = [] {
    // Sets chats to an empty list, while import-connecting leaves every service at its default.
    registerSheetScene("import-fetch",
                       {[](SceneServices& services) { services.chats = QList<MessagesChatCandidate>(); }, {}});
    registerSheetScene("import-folder-missing",
                       {[](SceneServices& services) {
                            services.detection =
                                MessagesStoreAutoDetectionResult::messagesFolderMissing(messagesFolder);
                        },
                        {}});
    registerSheetScene("import-full-disk-access",
                       {[](SceneServices& services) { services.fullDiskAccess = FullDiskAccessStatus::denied(); }, {}});
    registerSheetScene("import-connecting", {{}, {}});
    registerSheetScene("import-listed-all", {[](SceneServices& services) { services.chats = sampleChats(); }, {}});
    // Chat 12 is toggled into the selection in single mode.
    registerSheetScene("import-listed-single",
                       {[](SceneServices& services) { services.chats = sampleChats(); },
                        [](ImportSheetModel& model) { model.toggleSelection(12); }, MessagesImportMode::single});
    // A search text that matches none of the sample titles or participants.
    registerSheetScene("import-no-match",
                       {[](SceneServices& services) { services.chats = sampleChats(); },
                        [](ImportSheetModel& model) { model.setMessagesSearchText(QStringLiteral("zebra")); }});
    registerSheetScene("import-importing", {[](SceneServices& services) { services.chats = sampleChats(); },
                                            [](ImportSheetModel& model) { model.importSelectedMessagesChats(); }});
    // The two minimum scenes repeat the listed and importing states in the smallest window,
    // through the trailing true.
    registerSheetScene(
        "import-listed-minimum",
        {[](SceneServices& services) { services.chats = sampleChats(); }, {}, MessagesImportMode::all, true});
    registerSheetScene("import-importing-minimum",
                       {[](SceneServices& services) { services.chats = sampleChats(); },
                        [](ImportSheetModel& model) { model.importSelectedMessagesChats(); }, MessagesImportMode::all,
                        true});
    // Chat 13 is selected and imported in single mode, with the import set to fail with
    // threadNotFound.
    registerSheetScene("import-validation", {[](SceneServices& services) {
                                                 services.chats = sampleChats();
                                                 services.importFailure = MessagesStoreImportError::threadNotFound();
                                             },
                                             [](ImportSheetModel& model) {
                                                 model.toggleSelection(13);
                                                 model.importSelectedMessagesChats();
                                             },
                                             MessagesImportMode::single});
    // Starts with saved folder access and then forgets it.
    registerSheetScene("import-forgotten", {[](SceneServices& services) {
                                                services.chats = sampleChats();
                                                services.saved = true;
                                            },
                                            [](ImportSheetModel& model) { model.forgetSavedMessagesFolderAccess(); }});
    return true;
}();

} // namespace
