/*
 * Builds a schema-version-2 JSON document for one thread and writes it into a new folder under the
 * destination, copying attachments into an attachments subfolder when asked. exportThread first
 * sums the sizes of the thread's source archive and of every attachment source, so that progress
 * can report bytes read against a known total. Each message is then built through ExportRun, which
 * copies an attachment once per ID under a unique name and records its size and checksum. The
 * thread object, the archive checksum and the messages are assembled and written through
 * QSaveFile.
 */
#include "Export/ThreadJSONExporter.h"

#include "Export/ExportFileError.h"
#include "Export/ExportFileManager.h"
#include "Export/ExportSourceFiles.h"
#include "Export/ExportText.h"
#include "Export/ExportTimestamps.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Models/JSONTextWriter.h"
#include "Models/ThreadDetail.h"
#include "Utilities/Calendar.h"
#include "Utilities/FileNameLength.h"
#include "Utilities/StringHelpers.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <algorithm>

namespace {

using Object = JSONValue::Object;

// Compares case-insensitively with "You", the label treated as the user's own, so "you" and "YOU"
// both match.
bool isYou(const QString& label)
{
    return QString::compare(label, QLatin1String("You"), Qt::CaseInsensitive) == 0;
}

// Numeric characters in the Unicode sense (digits of every script, and other numbers), in order.
QList<char32_t> numericCharacters(const QString& text)
{
    QList<char32_t> result;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            result.append(c);
    }
    return result;
}

JSONValue text(const QString& value)
{
    return JSONValue::string(value);
}

JSONValue integer(qint64 value)
{
    // Numbers pass through double, which holds integers exactly up to 2^53 in magnitude.
    return JSONValue::number(static_cast<double>(value));
}

JSONValue senderObject(const MessageRecord& message, const ThreadJSONNameResolution& names)
{
    Object sender{{QStringLiteral("display_name"), text(names.senderName(message))},
                  {QStringLiteral("is_me"), JSONValue::boolean(message.isOutgoing)}};
    // The handle key is added only when the message's metadata yields one; display_name and is_me
    // are always present.
    if (const std::optional<QString> handle = ThreadJSONNameResolution::senderHandle(message.metadataJSON))
        sender.insert(QStringLiteral("handle"), text(*handle));
    return JSONValue::object(sender);
}

JSONValue reactionObject(const MessageReactionRecord& reaction)
{
    // A blank or missing reaction type makes kind fall back to the emoji; a blank or missing
    // sender is written as "Unknown" and is never the user.
    const std::optional<QString> kind = reaction.type ? nilIfBlank(*reaction.type) : std::nullopt;
    const std::optional<QString> name =
        reaction.senderDisplayName ? nilIfBlank(*reaction.senderDisplayName) : std::nullopt;
    const bool isMe = reaction.senderDisplayName && isYou(*reaction.senderDisplayName);
    const Object from{{QStringLiteral("display_name"), text(name.value_or(QStringLiteral("Unknown")))},
                      {QStringLiteral("is_me"), JSONValue::boolean(isMe)}};
    return JSONValue::object({{QStringLiteral("kind"), text(kind.value_or(reaction.emoji))},
                              {QStringLiteral("from"), JSONValue::object(from)}});
}

// The working state of one export call.
struct ExportRun {
    // The reader of source files that exportThread built with its progress callback.
    ExportSourceFiles& sources;
    bool includeAttachments;
    // Absolute path of the attachments subfolder; the JSON refers to copies by the relative path
    // "attachments/<name>".
    QString attachmentsFolder;
    // Relative path of each attachment ID already copied, so an attachment that appears more than
    // once in the thread is copied once and every occurrence shares that path.
    QHash<QString, QString> copiesByID;
    // Lower-cased names already taken in the attachments folder, so two names that differ only in
    // case do not collide.
    QSet<QString> usedFilenames;

    JSONValue attachmentObject(const AttachmentRecord& attachment)
    {
        // uti holds the MIME type when one is known, and otherwise the raw value of the
        // attachment's type.
        Object result{{QStringLiteral("filename"), text(attachment.filename)},
                      {QStringLiteral("uti"), text(attachment.mimeType.value_or(rawValue(attachment.type)))}};
        const std::optional<QString> location = ExportSourceFiles::sourceLocation(attachment.localPath);
        if (!location)
            return JSONValue::object(result);
        const std::optional<qint64> size = sources.size(*location);
        // The copy comes first so that it computes the checksum in its own read.
        if (includeAttachments && size) {
            // relative_path is written only when attachments are requested, the source has a size,
            // and a copy succeeded now or for an earlier occurrence.
            std::optional<QString> relativePath = copiesByID.contains(attachment.id)
                                                      ? std::optional<QString>(copiesByID.value(attachment.id))
                                                      : copy(attachment, *location);
            if (relativePath)
                result.insert(QStringLiteral("relative_path"), text(*relativePath));
        }
        // size_bytes and checksum_sha256 are written even when attachments are not copied.
        if (size)
            result.insert(QStringLiteral("size_bytes"), integer(*size));
        if (const std::optional<QString> checksum = sources.sha256(*location))
            result.insert(QStringLiteral("checksum_sha256"), text(*checksum));
        return JSONValue::object(result);
    }

    std::optional<QString> copy(const AttachmentRecord& attachment, const QString& location)
    {
        const QString name =
            ThreadJSONExporter::uniqueAttachmentFilename(attachment.filename, attachment.id, usedFilenames);
        // A failed copy leaves the ID out of copiesByID, so a later occurrence of the same
        // attachment tries again, while the name picked for it stays reserved.
        if (!sources.copy(location, QDir(attachmentsFolder).filePath(name)))
            return std::nullopt;
        const QString relativePath = QStringLiteral("attachments/") + name;
        copiesByID.insert(attachment.id, relativePath);
        return relativePath;
    }

    JSONValue messageObject(const MessageRecord& message, const ThreadJSONNameResolution& names)
    {
        const QString body = ExportText::withoutObjectReplacement(message.bodyText);
        JSONValue::Array attachments;
        for (const AttachmentRecord& attachment : message.attachments)
            attachments.append(attachmentObject(attachment));
        JSONValue::Array reactions;
        for (const MessageReactionRecord& reaction : message.reactions)
            reactions.append(reactionObject(reaction));
        Object result{{QStringLiteral("id"), text(message.id)},
                      {QStringLiteral("sender"), senderObject(message, names)},
                      {QStringLiteral("timestamp"), text(ExportTimestamps::isoMilliseconds(message.timestamp))},
                      {QStringLiteral("service"), text(rawValue(message.service))},
                      {QStringLiteral("body"), text(body)},
                      {QStringLiteral("attachments"), JSONValue::array(attachments)},
                      {QStringLiteral("reactions"), JSONValue::array(reactions)},
                      {QStringLiteral("edited"), JSONValue::boolean(false)}};
        if (message.replyToMessageID)
            result.insert(QStringLiteral("reply_to_message_id"), text(*message.replyToMessageID));
        return JSONValue::object(result);
    }
};

JSONValue threadObject(const ThreadDetail& thread, const ThreadJSONNameResolution& names)
{
    JSONValue::Array participants;
    // Counts the participants other than the user: fewer than two others gives a direct thread, as
    // with the user plus one other, and two or more give a group.
    int othersCount = 0;
    for (const ParticipantRecord& participant : thread.participants) {
        const bool isMe = isYou(participant.displayName);
        if (!isMe)
            ++othersCount;
        JSONValue::Array handles;
        for (const QString& handle : ThreadJSONExporter::participantHandles(participant, thread.messages))
            handles.append(text(handle));
        // The user is always named "Me"; everyone else takes the resolved name for the participant
        // ID, falling back to their own display name.
        Object object{{QStringLiteral("display_name"),
                       text(isMe ? QStringLiteral("Me")
                                 : names.participantNamesByID.value(participant.id, participant.displayName))},
                      {QStringLiteral("handles"), JSONValue::array(handles)},
                      {QStringLiteral("is_me"), JSONValue::boolean(isMe)}};
        const auto identifier = names.contactIdentifiersByParticipantID.constFind(participant.id);
        if (identifier != names.contactIdentifiersByParticipantID.cend())
            object.insert(QStringLiteral("cn_contact_identifier"), text(*identifier));
        participants.append(JSONValue::object(object));
    }
    Object result{{QStringLiteral("id"), text(thread.id)},
                  {QStringLiteral("type"), text(othersCount < 2 ? QStringLiteral("direct") : QStringLiteral("group"))},
                  {QStringLiteral("display_name"), text(names.threadTitle)},
                  {QStringLiteral("participants"), JSONValue::array(participants)},
                  {QStringLiteral("message_count"), integer(thread.messages.size())}};
    // An empty thread has neither first_message_at nor last_message_at; the last time comes from
    // the thread's endDate, not from its last message.
    if (!thread.messages.isEmpty()) {
        result.insert(QStringLiteral("first_message_at"),
                      text(ExportTimestamps::isoMilliseconds(thread.messages.first().timestamp)));
        result.insert(QStringLiteral("last_message_at"), text(ExportTimestamps::isoMilliseconds(*thread.endDate())));
    }
    return JSONValue::object(result);
}

void writeDocument(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file at the path untouched.
    if (!file.open(QIODevice::WriteOnly))
        throw ExportFileError::couldNotCreateFile(path, file.errorString());
    if (file.write(data) != data.size() || !file.commit())
        throw ExportFileError::couldNotWrite(path, file.errorString());
}

} // namespace

ThreadJSONExporter::ThreadJSONExporter(std::shared_ptr<ExportFileManager> fileManager, QString appVersion)
    : m_fileManager(std::move(fileManager)), m_appVersion(std::move(appVersion))
{
}

ThreadJSONExportResult ThreadJSONExporter::exportThread(const ThreadDetail& thread, const QString& destinationFolder,
                                                        bool includeAttachments,
                                                        const ThreadJSONNameResolution& nameResolution,
                                                        const QDateTime& exportedAt, const Calendar& calendar,
                                                        const Progress& progress) const
{
    // The file's tail is longer than the folder's "-json", so a slug that fits the one fits the other.
    const QString jsonTail = QLatin1Char('-') + fileDateStamp(exportedAt, calendar) + QStringLiteral(".json");
    // The tail is one hyphen, a 10-character date and ".json", 16 bytes in all, so the slug may
    // keep at most the maximum file name length minus 16 bytes.
    const QString slug = FileNameLength::fittedPart(slugified(thread.title), FileNameLength::utf8Size(jsonTail));
    const QString folder = uniqueDirectory(slug + QStringLiteral("-json"), destinationFolder);

    // The callback reads bytesTotal by reference and so sees the total summed below; bytes done
    // are capped at that total, so progress never reports more than all.
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    ExportSourceFiles sources(*m_fileManager, [&](qint64 bytesRead) {
        bytesDone += bytesRead;
        if (progress)
            progress(std::min(bytesDone, bytesTotal), bytesTotal);
    });
    const std::optional<QString> snapshot = ExportSourceFiles::libraryFileLocation(thread.rawArchivePath);
    // A set, so a file named by the snapshot and by attachments, or by several attachments, is
    // counted once in the total.
    QSet<QString> sourcePaths;
    if (snapshot)
        sourcePaths.insert(*snapshot);
    bool anyAttachmentLocation = false;
    for (const MessageRecord& message : thread.messages) {
        for (const AttachmentRecord& attachment : message.attachments) {
            if (const std::optional<QString> location = ExportSourceFiles::sourceLocation(attachment.localPath)) {
                sourcePaths.insert(*location);
                anyAttachmentLocation = true;
            }
        }
    }
    // Files whose size cannot be read add nothing to the total.
    for (const QString& path : std::as_const(sourcePaths))
        bytesTotal += sources.size(path).value_or(0);

    ExportRun run{sources, includeAttachments, QDir(folder).filePath(QStringLiteral("attachments")), {}, {}};
    // The attachments folder is made only when copies are requested and at least one attachment
    // has a source location.
    if (includeAttachments && anyAttachmentLocation)
        m_fileManager->makeParents(run.attachmentsFolder);

    JSONValue::Array messages;
    messages.reserve(thread.messages.size());
    for (const MessageRecord& message : thread.messages)
        messages.append(run.messageObject(message, nameResolution));

    // The archive checksum is read after all messages have been built; when the snapshot cannot be
    // hashed, source_archive_sha256 is left out.
    Object source{{QStringLiteral("imported_at"), text(ExportTimestamps::isoMilliseconds(thread.importedAt))}};
    if (snapshot) {
        if (const std::optional<QString> checksum = sources.sha256(*snapshot))
            source.insert(QStringLiteral("source_archive_sha256"), text(*checksum));
    }
    const Object document{{QStringLiteral("morrowlark_version"), text(m_appVersion)},
                          {QStringLiteral("schema_version"), integer(2)},
                          {QStringLiteral("exported_at"), text(ExportTimestamps::isoMilliseconds(exportedAt))},
                          {QStringLiteral("source"), JSONValue::object(source)},
                          {QStringLiteral("thread"), threadObject(thread, nameResolution)},
                          {QStringLiteral("messages"), JSONValue::array(messages)}};
    JSONTextWriter writer(JSONTextWriter::Style::pretty);
    writer.value(JSONValue::object(document));

    // The JSON file sits inside the new folder and is named after the slug followed by the date
    // tail.
    const QString jsonPath = QDir(folder).filePath(slug + jsonTail);
    writeDocument(jsonPath, writer.takeText());
    return {folder, jsonPath};
}

QString ThreadJSONExporter::uniqueDirectory(const QString& name, const QString& destinationFolder) const
{
    m_fileManager->makeParents(destinationFolder);
    const QDir destination(destinationFolder);
    // Tries name, then name-2, name-3 and so on, returning the first folder that makeFolder
    // reports as newly created.
    for (int n = 1;; ++n) {
        const QString path = destination.filePath(n == 1 ? name : name + QLatin1Char('-') + QString::number(n));
        if (m_fileManager->makeFolder(path) == ExportFileManager::FolderCreation::created)
            return path;
    }
}

QString ThreadJSONExporter::uniqueAttachmentFilename(const QString& preferredName, const QString& fallbackID,
                                                     QSet<QString>& usedFilenames)
{
    // Only the last non-empty part between slashes counts, so "a/b/photo.jpg" gives "photo.jpg"
    // and a trailing slash is ignored.
    const QList<QString> components = preferredName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString base = components.isEmpty() ? QString() : components.last().trimmed();
    // "." and ".." would name the folder itself or its parent, and NUL cannot be in a file name.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base.contains(QChar(0)))
        base = QStringLiteral("attachment-") + slugified(fallbackID);

    // A name whose only "." is its first character is hidden, not an extension; text after the last "." that
    // would fill half a file name is no extension either.
    qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Without a dot, dot is -1 and the slice covers the whole base; a part after the last dot that
    // takes half the maximum name bytes or more is not treated as an extension.
    if (FileNameLength::utf8Size(QStringView(base).sliced(dot + 1)) >= FileNameLength::maximumBytes / 2)
        dot = -1;
    // dot > 0 rules out a leading dot, so ".profile" keeps its whole name as the stem, while
    // "photo.jpg" splits into "photo" and "jpg".
    const QString extension = dot > 0 ? base.mid(dot + 1) : QString();
    QString stem = dot > 0 ? base.left(dot) : base;
    if (!nilIfBlank(stem))
        stem = QStringLiteral("attachment");

    // Names too long for the file system keep their extension and lose the end of their stem. A stem cut down to
    // dots or spaces would make a hidden name, or "." and ".." that name the attachments folder or its parent.
    const auto named = [&](const QString& suffix) {
        const QString tail = extension.isEmpty() ? suffix : suffix + QLatin1Char('.') + extension;
        // The stem keeps at most maximumBytes less the tail's bytes.
        const QString kept =
            FileNameLength::cutToBytes(stem, FileNameLength::maximumBytes - FileNameLength::utf8Size(tail));
        // Only a stem that was actually cut is checked; if nothing but dots and blanks remains,
        // the name becomes "attachment" followed by the tail.
        if (kept.size() < stem.size() && !nilIfBlank(QString(kept).remove(QLatin1Char('.'))))
            return QStringLiteral("attachment") + tail;
        return kept + tail;
    };
    // A name that fits is kept as it is; the first candidate for a name that is too long is the
    // cut stem with no number.
    QString candidate = FileNameLength::utf8Size(base) <= FileNameLength::maximumBytes ? base : named(QString());
    // Names are compared lower-cased, so "Photo.jpg" arriving after "photo.jpg" becomes
    // "Photo-2.jpg", then "Photo-3.jpg" if that is also taken.
    for (int n = 2; usedFilenames.contains(candidate.toLower()); ++n)
        candidate = named(QLatin1Char('-') + QString::number(n));
    usedFilenames.insert(candidate.toLower());
    return candidate;
}

QString ThreadJSONExporter::canonicalHandleKey(const QString& handle)
{
    const QString lowered = handle.trimmed().toLower();
    // Anything holding '@' is treated as an address and compared only trimmed and lower-cased.
    if (lowered.contains(QLatin1Char('@')))
        return lowered;
    const QList<char32_t> numbers = numericCharacters(lowered);
    // Text with no numeric character, such as a plain name, serves as its own key.
    if (numbers.isEmpty())
        return lowered;
    // An 11-digit number that starts with 1 loses that digit, so "+1 (555) 010-0199" and
    // "555-010-0199" share the key "5550100199".
    if (numbers.size() == 11 && numbers.first() == U'1')
        return QString::fromUcs4(numbers.constData() + 1, 10);
    return QString::fromUcs4(numbers.constData(), numbers.size());
}

QList<QString> ThreadJSONExporter::participantHandles(const ParticipantRecord& participant,
                                                      const QList<MessageRecord>& messages)
{
    QList<QString> handles;
    QSet<QString> keys;
    // Keeps the first spelling seen for each key, so later handles that differ only in format are
    // dropped.
    const auto offer = [&](const QString& handle) {
        const std::optional<QString> trimmed = nilIfBlank(handle);
        if (!trimmed)
            return;
        const QString key = canonicalHandleKey(*trimmed);
        if (keys.contains(key))
            return;
        keys.insert(key);
        handles.append(*trimmed);
    };
    const QString& label = participant.displayName;
    // The display name counts as a handle when it holds '@' or more than six numeric characters,
    // such as a seven-digit number.
    if (label.contains(QLatin1Char('@')) || numericCharacters(label).size() > 6)
        offer(label);
    for (const MessageRecord& message : messages) {
        // Only messages sent by this participant add handles, and they are taken in message order.
        if (message.senderID != participant.id)
            continue;
        if (const std::optional<QString> handle = ThreadJSONNameResolution::senderHandle(message.metadataJSON))
            offer(*handle);
    }
    return handles;
}

QString ThreadJSONExporter::fileDateStamp(const QDateTime& exportedAt, const Calendar& calendar)
{
    // The calendar's date of the export instant in ISO form, yyyy-MM-dd, which supplies the
    // 10-character date in the JSON file's name.
    return calendar.date(exportedAt).toString(Qt::ISODate);
}
