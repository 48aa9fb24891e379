#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

enum class ImportSourceKind { jsonArchive, messagesPDF, messagesMacBeta };
enum class ServiceKind { iMessage, sms, unknown };
enum class AttachmentKind { image, video, audio, file, link, unknown };
enum class LibraryThreadSortOption { mostRecent, oldestFirst, nameAZ, nameZA, numberHandle, mostMessages };
enum class MessagesImportMode { all, single };
enum class MessagesContactAccessState { authorized, notDetermined, denied, disabledByChoice, unavailable };

inline size_t qHash(ImportSourceKind value, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(value), seed);
}
inline size_t qHash(ServiceKind value, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(value), seed);
}
inline size_t qHash(AttachmentKind value, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(value), seed);
}
inline size_t qHash(LibraryThreadSortOption value, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(value), seed);
}

QString rawValue(ImportSourceKind kind);
QString rawValue(ServiceKind kind);
QString rawValue(AttachmentKind kind);
QString rawValue(LibraryThreadSortOption option);
QString rawValue(MessagesImportMode mode);
QString rawValue(MessagesContactAccessState state);

// Strict readers: the text must equal a raw text exactly.
std::optional<ImportSourceKind> importSourceKindFromRaw(const QString& text);
std::optional<ServiceKind> serviceKindFromRaw(const QString& text);
std::optional<AttachmentKind> attachmentKindFromRaw(const QString& text);
std::optional<LibraryThreadSortOption> librarySortOptionFromRaw(const QString& text);
std::optional<MessagesImportMode> messagesImportModeFromRaw(const QString& text);
std::optional<MessagesContactAccessState> contactAccessStateFromRaw(const QString& text);

// The lenient reader of service names in imported archives; never absent.
ServiceKind serviceKindFromRawArchiveValue(const QString& text);

QList<ServiceKind> allServiceKinds();
QList<AttachmentKind> allAttachmentKinds();
QList<LibraryThreadSortOption> allLibrarySortOptions();
