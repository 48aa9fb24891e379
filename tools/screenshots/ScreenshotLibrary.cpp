/*
 * Builds a fixed set of sample conversations and stores each one in an ArchiveStore, one after
 * another. samples() lists each conversation as short lines, each with a sender index and a minute
 * offset from a fixed UTC start. archiveOf turns one sample into an ImportedConversationArchive,
 * adding a reaction and a reply when there are more than three messages, and a generated JPEG
 * photo when the sample asks for one and has more than four. writeScreenshotLibrary imports the
 * samples in order and waits on each future by pumping the event loop, so the first import that
 * throws stops the rest and its message becomes the error text.
 */
#include "ScreenshotLibrary.h"

#include "Database/ArchiveStore.h"
#include "Models/ImportedConversationArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

namespace {

struct Line {
    // The owner is prepended as participant 0, so sender n maps to participant n + 1 and -1 maps
    // to participant 0.
    int sender; // index into the participants; -1 is the owner
    int minutesAfterStart;
    const char* text;
};

struct Sample {
    const char* id;
    const char* title;
    QList<QPair<QString, QString>> others; // handle, name
    QDateTime start;
    QList<Line> lines;
    // Attaches to the fifth message, so it has no effect on a sample with five or fewer lines.
    bool photo = false;
};

QDateTime day(int month, int dayOfMonth, int hour, int minute)
{
    // All samples use UTC so their instants are the same whatever the machine's time zone.
    return QDateTime(QDate(2026, month, dayOfMonth), QTime(hour, minute), Qt::UTC);
}

QString writePhoto(const QString& folder, const QString& name, const QColor& from, const QColor& to)
{
    // The size matches the coordinates of the gradient and shapes drawn below.
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 480);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(460, 150), 80, 80);
    painter.setBrush(QColor(20, 60, 30, 140));
    painter.drawPolygon(QPolygonF({QPointF(0, 480), QPointF(220, 250), QPointF(400, 480)}));
    painter.drawPolygon(QPolygonF({QPointF(250, 480), QPointF(470, 300), QPointF(640, 420), QPointF(640, 480)}));
    painter.end();
    const QString path = QDir(folder).filePath(name);
    image.save(path, "JPEG", 85);
    return path;
}

ImportedConversationArchive archiveOf(const Sample& sample, const QString& attachmentsPath)
{
    ImportedConversationArchive archive;
    archive.id = QString::fromLatin1(sample.id);
    archive.title = QString::fromUtf8(sample.title);
    archive.participants.append(ImportedParticipant{QStringLiteral("you"), QStringLiteral("You")});
    for (const auto& [handle, name] : sample.others)
        archive.participants.append(ImportedParticipant{handle, name});
    int index = 0;
    for (const Line& line : sample.lines) {
        ImportedMessage message;
        // Message ids count from 1 because of the pre-increment, e.g. "maya-m1", "maya-m2".
        message.id = archive.id + QStringLiteral("-m") + QString::number(++index);
        message.isOutgoing = line.sender < 0;
        // Example: sender 0 reads participants.at(1), the first other person; sender -1 reads
        // at(0), the owner.
        const ImportedParticipant& sender = archive.participants.at(line.sender < 0 ? 0 : line.sender + 1);
        message.senderID = sender.id;
        message.senderDisplayName = sender.displayName;
        message.bodyText = QString::fromUtf8(line.text);
        // Example: maya starts at 17:05 and its line at 1210 minutes (20 h 10 min) lands on the
        // next day at 13:15.
        message.timestamp = sample.start.addSecs(qint64(line.minutesAfterStart) * 60);
        message.service = ServiceKind::iMessage;
        archive.messages.append(message);
    }
    // Messages at indices 2 and 3 are touched, hence the need for at least four; the reaction
    // comes from participant 1, the first other person.
    if (archive.messages.size() > 3) {
        archive.messages[2].reactions.append(ImportedReaction{archive.participants.value(1).id,
                                                              archive.participants.value(1).displayName,
                                                              QStringLiteral("❤️"), QStringLiteral("love")});
        // The fourth message is made a reply to the second.
        archive.messages[3].replyToMessageID = archive.messages[1].id;
    }
    // The photo goes on messages[4], which exists only with more than four messages.
    if (sample.photo && archive.messages.size() > 4) {
        ImportedAttachment photo;
        photo.id = archive.id + QStringLiteral("-photo");
        photo.type = AttachmentKind::image;
        photo.filename = QStringLiteral("IMG_4021.jpeg");
        photo.mimeType = QStringLiteral("image/jpeg");
        // The file name is prefixed with the archive id so the two samples with photos write
        // separate files.
        photo.localPath = writePhoto(attachmentsPath, archive.id + QStringLiteral("-IMG_4021.jpeg"),
                                     QColor(255, 183, 94), QColor(70, 120, 200));
        archive.attachments.append(photo);
        archive.messages[4].attachmentIDs.append(photo.id);
    }
    return archive;
}

QList<Sample> samples()
{
    const auto person = [](const char* handle, const char* name) {
        return QPair<QString, QString>(QString::fromUtf8(handle), QString::fromUtf8(name));
    };
    // Only maya and hiking set photo; the others leave it false.
    return {
        {"maya",
         "Maya Okafor",
         {person("+14155550142", "Maya Okafor")},
         day(12, 12, 17, 5),
         {{0, 0, "Are we still on for the farmers market tomorrow?"},
          {-1, 3, "Yes! 9 o’clock at the north entrance?"},
          {0, 4, "Perfect. I’ll bring the big tote bags 🛍️"},
          {-1, 6, "Great, I’ll grab coffee on the way. Oat latte?"},
          {0, 9, "You know me too well. Here’s the stall I told you about"},
          {-1, 12, "That looks amazing. See you there!"},
          {0, 1210, "Running 5 minutes late, save me a spot in the line"},
          {-1, 1212, "No rush, the bakery line is huge anyway"}},
         true},
        {"hiking",
         "Weekend Hiking Crew",
         {person("jonas@example.org", "Jonas Brandt"), person("+12065550199", "Priya Raman"),
          person("+14155550177", "Sam Whitfield")},
         day(12, 11, 8, 30),
         {{0, 0, "Trail report: Mount Si is clear, a bit of snow near the top."},
          {1, 5, "Count me in for Saturday. Who’s driving?"},
          {-1, 8, "I can drive, there’s room for four."},
          {2, 15, "I’ll bring the snacks and the first-aid kit."},
          {0, 20, "Sunrise from the summit last time"},
          {1, 32, "Let’s meet at 6:30 at the park-and-ride."}},
         true},
        {"lucia",
         "Lucía Fernández",
         {person("lucia.fernandez@example.com", "Lucía Fernández")},
         day(12, 9, 19, 40),
         {{0, 0, "¿Viste el partido anoche?"},
          {-1, 2, "Sí, ¡qué final! I still can’t believe that last goal."},
          {0, 3, "Dinner on Thursday to celebrate?"},
          {-1, 10, "Thursday works. The new place on Valencia Street?"},
          {0, 12, "Booked for 7:30 🎉"}}},
        {"dad",
         "Dad",
         {person("+15035550123", "Dad")},
         day(12, 7, 12, 15),
         {{0, 0, "Did you get the photos from the reunion?"},
          {-1, 45, "Got them, they’re lovely. Grandma looks so happy."},
          {0, 50, "Call me this weekend, I want to hear about the new job."}}},
        {"uk",
         "+44 20 7946 0958",
         {person("+442079460958", "+44 20 7946 0958")},
         day(11, 28, 10, 0),
         {{0, 0, "Your parcel is scheduled for delivery today between 10:00 and 12:00."},
          {-1, 30, "Thanks, someone will be home."}}},
        {"bookclub",
         "Book Club",
         {person("+13125550111", "Hannah Lee"), person("+13125550122", "Marcus Bell"),
          person("+13125550133", "Ines Duarte")},
         day(11, 20, 20, 0),
         {{0, 0, "Next month’s pick: “The Remains of the Day”."},
          {1, 12, "Finally! I’ve wanted to read it for years."},
          {2, 20, "Same place, first Tuesday?"},
          {-1, 25, "I’ll host this time, I’ll send the address."}}},
        {"priya",
         "Priya Raman",
         {person("+12065550199", "Priya Raman")},
         day(11, 14, 9, 0),
         {{0, 0, "Thanks for the notes from the design review!"},
          {-1, 4, "Anytime. The second option felt much clearer to me."},
          {0, 6, "Agreed, let’s go with that one."}}},
    };
}

// Polls with short event-loop slices and a 1 ms sleep; there is no timeout, so a future that never
// finishes blocks forever, and the result is always true.
template <typename T> bool waitFor(QFuture<T>& future)
{
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

bool writeScreenshotLibrary(const QString& libraryPath, const QString& attachmentsPath, QString* error)
{
    QDir().mkpath(attachmentsPath);
    ArchiveStore store(libraryPath);
    try {
        // Each import is awaited before the next starts, so samples land in the listed order.
        for (const Sample& sample : samples()) {
            QFuture<QString> stored = store.importArchive(
                ParsedArchivePayload::snapshot(archiveOf(sample, attachmentsPath), ImportSourceKind::jsonArchive));
            waitFor(stored);
            // The value is discarded; result() rethrows an exception stored in the future, which
            // the catch below turns into the error text.
            stored.result();
        }
    } catch (const std::exception& failure) {
        // The caller may pass null for error, in which case only false is returned.
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}
