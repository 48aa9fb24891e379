#include "Contacts/ContactDisplayResolver.h"
#include "FakeImportSheetServices.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/Components/AvatarView.h"
#include "Views/Components/ContactPhotoProvider.h"
#include "Views/Components/Monogram.h"
#include "Views/Components/ViewStyle.h"
#include "Views/ImportArchiveSheet.h"
#include "Views/ImportSheetRowDelegate.h"
#include "Views/LibrarySidebarView.h"
#include "Views/LibraryThreadListModel.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/ThreadDetailView.h"
#include "Views/ThreadRowDelegate.h"
#include "Views/TranscriptModel.h"
#include "Views/TranscriptView.h"

#include "AppTestSupport.h"
#include "ConversationTestSupport.h"
#include "LibraryViewFixture.h"

#include <QFontMetricsF>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace {

// The people of the surfaces: a contact with a photo, a name that is no contact and a number nobody knows.
const QString iris = QStringLiteral("+15550100010");
const QString mary = QStringLiteral("Mary-Ann O'Neil (mary@example.org)");
const QString stranger = QStringLiteral("+15550100077");

// What a surface drew of one person: its picture and the diameter it was drawn at.
struct Drawn {
    QImage image;
    int diameter = 0;
};

// The square an avatar of this rect covers, on the whole pixels the avatar painter puts it.
QRect avatarSquare(const QRectF& rect)
{
    const qreal size = std::min(rect.width(), rect.height());
    return QRect(qRound(rect.center().x() - size / 2), qRound(rect.center().y() - size / 2), int(size), int(size));
}

// What the window shows there, rather than a fresh rendering: a surface that missed the repaint for a photo that
// arrived after its first paint still shows the monogram.
QImage crop(QWidget& widget, const QRectF& avatar)
{
    const QRect square = avatarSquare(avatar).translated(widget.mapTo(widget.window(), QPoint(0, 0)));
    return widget.screen()
        ->grabWindow(widget.window()->winId(), square.x(), square.y(), square.width(), square.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Whether two pictures of a circle agree inside it, away from its antialiased edge.
bool sameCircle(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return false;
    const QPointF centre(actual.width() / 2.0, actual.height() / 2.0);
    const qreal radius = actual.width() / 2.0 - 2;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius)
                continue;
            const QColor a = actual.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 6 || std::abs(a.green() - b.green()) > 6 ||
                std::abs(a.blue() - b.blue()) > 6)
                return false;
        }
    }
    return true;
}

// The stored conversation of the user with one person.
QString conversationID(const QString& person)
{
    return person == iris   ? QStringLiteral("iris")
           : person == mary ? QStringLiteral("mary")
                            : QStringLiteral("stranger");
}

class AvatarSurfacesTest : public LibraryViewFixture {
protected:
    void SetUp() override
    {
        LibraryViewFixture::SetUp();
        AppTestSupport::installFixtureContacts();
        m_settings->setUseContactsNames(true);
        for (const QString& person : {iris, mary, stranger})
            store(conversationID(person), QStringLiteral("Stored"), {person}, {QStringLiteral("hello")});
        refresh();
        ASSERT_TRUE(AppTestSupport::waitFor(m_reference.refresh(true, false)));
    }

    void TearDown() override
    {
        AppTestSupport::resetSettingsAndContacts();
        LibraryViewFixture::TearDown();
    }

    // Lets the surfaces paint and ask for their photos, then repaint once the photos are decoded.
    static void settleWithPhotos()
    {
        settle();
        ContactPhotoProvider::shared().waitForIdle();
        settle();
    }

    // The one painter's picture of a person at a diameter, with a resolver of its own.
    QImage expected(const QString& label, int diameter)
    {
        const ContactDisplayResolver::ResolvedParticipant person =
            m_reference.uniqueParticipants({label}, true).first();
        AvatarPainter avatar(&m_reference);
        const auto draw = [&] {
            QImage image(diameter, diameter, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            avatar.paint(painter, QRectF(0, 0, diameter, diameter), {{person.displayName, person.avatarHandle}});
            painter.end();
            return image;
        };
        // The first paint asks for the photo; the one after its decode shows it.
        draw();
        ContactPhotoProvider::shared().waitForIdle();
        return draw();
    }

    QHash<QString, Drawn> sidebarRows()
    {
        LibrarySidebarView sidebar(*m_model);
        sidebar.resize(360, 500);
        sidebar.show();
        EXPECT_TRUE(waitUntil([&] { return sidebar.contactsResolver().isReady(); }));
        settleWithPhotos();
        QListView* list = sidebar.threadList();
        QHash<QString, Drawn> result;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QRectF avatar = ThreadRowDelegate::avatarRect(list->visualRect(index));
            const QString id = index.data(LibraryThreadListModel::ThreadIDRole).toString();
            for (const QString& person : {iris, mary, stranger}) {
                if (conversationID(person) == id)
                    result.insert(person, {crop(*list->viewport(), avatar), ThreadRowDelegate::avatarSize});
            }
        }
        return result;
    }

    QHash<QString, Drawn> conversationView()
    {
        using namespace ConversationTestSupport;
        ThreadDetailView view(*m_model);
        view.resize(900, 600);
        view.show();
        EXPECT_TRUE(waitUntil([&] { return view.contactsResolver().isReady(); }));
        QHash<QString, Drawn> result;
        for (const QString& person : {iris, mary, stranger}) {
            view.setThread(thread({QStringLiteral("You"), person},
                                  {threadMessage("1").from(person).at("2024-03-07T10:00:00-05:00")}));
            settleWithPhotos();
            auto* header = view.findChild<AvatarView*>(QStringLiteral("headerAvatar"));
            result.insert(QStringLiteral("header ") + person, {crop(*header, header->rect()), header->width()});
        }
        // Beside bubbles a sender shows only in a group; every sender opens a block of their own.
        view.setThread(thread({QStringLiteral("You"), iris, mary, stranger},
                              {threadMessage("1").from(iris).at("2024-03-07T10:00:00-05:00"),
                               threadMessage("2").from(mary).at("2024-03-07T10:01:00-05:00"),
                               threadMessage("3").from(stranger).at("2024-03-07T10:02:00-05:00")}));
        settleWithPhotos();
        TranscriptView* transcript = view.transcriptView();
        for (int row = 0; row < transcript->transcript()->rowCount(); ++row) {
            const std::optional<QRectF> avatar =
                transcript->bubbleDelegate()->avatarRect(row, transcript->viewport()->width());
            if (!avatar)
                continue;
            const QPoint top = transcript->visualRect(transcript->transcript()->index(row)).topLeft();
            result.insert(QStringLiteral("bubble ") + transcript->transcript()->message(row).senderDisplayName,
                          {crop(*transcript->viewport(), avatar->translated(top)), MessageBubbleDelegate::avatarSize});
        }
        return result;
    }

    QHash<QString, Drawn> importRows()
    {
        auto services = std::make_shared<FakeImportSheetServices>();
        ImportArchiveSheetHost host;
        host.preferredMode = [] { return MessagesImportMode::all; };
        host.callbacks.authorizeImport = [] { return QtFuture::makeReadyFuture(true); };
        ImportArchiveSheet sheet(*m_model, host, nullptr, std::make_shared<FakeFilePanels>(),
                                 [services] { return services; });
        sheet.resize(860, 640);
        sheet.show();
        EXPECT_TRUE(waitUntil([&] { return sheet.sheetModel() && !services->listings.isEmpty(); }));
        QList<MessagesChatCandidate> chats;
        for (const QString& person : {iris, mary, stranger}) {
            MessagesChatCandidate chat;
            chat.id = chats.size() + 1;
            chat.title = QStringLiteral("Stored");
            chat.participantNames = {person};
            chats.append(chat);
        }
        services->listings.last().finish(chats);
        EXPECT_TRUE(waitUntil([&] {
            return !sheet.sheetModel()->isLoadingMessagesChats() && sheet.sheetModel()->contactsResolver().isReady();
        }));
        settleWithPhotos();
        auto* list = sheet.findChild<QListView*>(QStringLiteral("conversationList"));
        QHash<QString, Drawn> result;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRectF avatar = ImportSheetRowDelegate::avatarRect(list->visualRect(list->model()->index(row, 0)));
            result.insert(QStringLiteral("import ") + chats.value(row).participantNames.value(0),
                          {crop(*list->viewport(), avatar), ImportSheetRowDelegate::avatarSize});
        }
        return result;
    }

    ContactDisplayResolver m_reference;
};

} // namespace

TEST_F(AvatarSurfacesTest, EverySurfaceDrawsAPersonWithTheOnePainter)
{
    // The Part's examples, on the picture every surface must show.
    EXPECT_TRUE(m_reference.imageData(iris).has_value());
    EXPECT_EQ(Monogram::initials(m_reference.resolvedName(mary)), QStringLiteral("MN"));
    EXPECT_EQ(Monogram::initials(m_reference.resolvedName(stranger)), std::nullopt);
    // The colour follows Mary's address, not the name that her stored label also carries.
    const QColor maryColour = Monogram::palette().at(Monogram::paletteIndex(QStringLiteral("mary@example.org")));
    EXPECT_EQ(expected(mary, 40).pixelColor(20, 3).rgb(), maryColour.rgb());

    QHash<QString, Drawn> drawn = sidebarRows();
    drawn.insert(conversationView());
    drawn.insert(importRows());
    const struct {
        const char* surface;
        int diameter;
    } surfaces[] = {{"", ThreadRowDelegate::avatarSize},
                    {"header ", 40},
                    {"bubble ", MessageBubbleDelegate::avatarSize},
                    {"import ", ImportSheetRowDelegate::avatarSize}};
    for (const auto& surface : surfaces) {
        for (const QString& person : {iris, mary, stranger}) {
            const QString key = QString::fromLatin1(surface.surface) + person;
            ASSERT_TRUE(drawn.contains(key)) << key.toStdString();
            EXPECT_EQ(drawn[key].diameter, surface.diameter) << key.toStdString();
            EXPECT_TRUE(sameCircle(drawn[key].image, expected(person, surface.diameter))) << key.toStdString();
        }
    }
}

// In a group stored with "Name (handle)" labels, a bubble whose sender is stored as the name, the handle or the
// whole label shows that participant's own picture: the photo of a contact, the colour of a handle.
TEST_F(AvatarSurfacesTest, BubblesOfAGroupStoredWithNamesShowTheirParticipantsPictures)
{
    using namespace ConversationTestSupport;
    const QString irisLabel = QStringLiteral("Iris Vale (") + iris + QLatin1Char(')');
    const QString maryName = QStringLiteral("Mary-Ann O'Neil");
    ThreadDetailView view(*m_model);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.contactsResolver().isReady(); }));
    const QList<std::pair<QString, QString>> senders{
        {QStringLiteral("Iris Vale"), irisLabel}, {maryName, mary}, {iris, irisLabel}, {mary, mary}};
    QList<MessageRecord> messages;
    for (const auto& [sender, participant] : senders)
        messages.append(threadMessage(QString::number(messages.size()))
                            .from(sender)
                            .at(QDateTime(QDate(2024, 3, 7), QTime(10, int(messages.size())), Qt::UTC)));
    view.setThread(thread({QStringLiteral("You"), irisLabel, mary}, messages));
    settleWithPhotos();
    TranscriptView* transcript = view.transcriptView();
    for (qsizetype index = 0; index < senders.size(); ++index) {
        const auto& [sender, participant] = senders[index];
        SCOPED_TRACE(sender.toStdString());
        const std::optional<int> row = transcript->transcript()->rowForMessage(QString::number(index));
        ASSERT_TRUE(row);
        const std::optional<QRectF> avatar =
            transcript->bubbleDelegate()->avatarRect(*row, transcript->viewport()->width());
        ASSERT_TRUE(avatar);
        const QPoint top = transcript->visualRect(transcript->transcript()->index(*row)).topLeft();
        EXPECT_TRUE(sameCircle(crop(*transcript->viewport(), avatar->translated(top)),
                               expected(participant, MessageBubbleDelegate::avatarSize)));
    }
}
