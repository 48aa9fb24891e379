#include "Models/Enumerations.h"

#include <array>
#include <utility>

namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<std::pair<Enum, const char*>, N>& table, const QString& text)
{
    for (const auto& [value, raw] : table) {
        if (text == QLatin1String(raw))
            return value;
    }
    return std::nullopt;
}

template <typename Enum, std::size_t N>
QString toRaw(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    for (const auto& [candidate, raw] : table) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

template <typename Enum, std::size_t N> QList<Enum> allOf(const std::array<std::pair<Enum, const char*>, N>& table)
{
    QList<Enum> values;
    for (const auto& entry : table)
        values.append(entry.first);
    return values;
}

constexpr std::array<std::pair<ImportSourceKind, const char*>, 3> importSourceKinds{{
    {ImportSourceKind::jsonArchive, "jsonArchive"},
    {ImportSourceKind::messagesPDF, "messagesPDF"},
    {ImportSourceKind::messagesMacBeta, "messagesMacBeta"},
}};

constexpr std::array<std::pair<ServiceKind, const char*>, 3> serviceKinds{{
    {ServiceKind::iMessage, "iMessage"},
    {ServiceKind::sms, "SMS"},
    {ServiceKind::unknown, "Unknown"},
}};

constexpr std::array<std::pair<AttachmentKind, const char*>, 6> attachmentKinds{{
    {AttachmentKind::image, "image"},
    {AttachmentKind::video, "video"},
    {AttachmentKind::audio, "audio"},
    {AttachmentKind::file, "file"},
    {AttachmentKind::link, "link"},
    {AttachmentKind::unknown, "unknown"},
}};

constexpr std::array<std::pair<LibraryThreadSortOption, const char*>, 6> sortOptions{{
    {LibraryThreadSortOption::mostRecent, "mostRecent"},
    {LibraryThreadSortOption::oldestFirst, "oldestFirst"},
    {LibraryThreadSortOption::nameAZ, "nameAZ"},
    {LibraryThreadSortOption::nameZA, "nameZA"},
    {LibraryThreadSortOption::numberHandle, "numberHandle"},
    {LibraryThreadSortOption::mostMessages, "mostMessages"},
}};

constexpr std::array<std::pair<MessagesImportMode, const char*>, 2> importModes{{
    {MessagesImportMode::all, "all"},
    {MessagesImportMode::single, "single"},
}};

constexpr std::array<std::pair<MessagesContactAccessState, const char*>, 5> accessStates{{
    {MessagesContactAccessState::authorized, "authorized"},
    {MessagesContactAccessState::notDetermined, "notDetermined"},
    {MessagesContactAccessState::denied, "denied"},
    {MessagesContactAccessState::disabledByChoice, "disabledByChoice"},
    {MessagesContactAccessState::unavailable, "unavailable"},
}};

} // namespace

QString rawValue(ImportSourceKind kind)
{
    return toRaw(importSourceKinds, kind);
}
QString rawValue(ServiceKind kind)
{
    return toRaw(serviceKinds, kind);
}
QString rawValue(AttachmentKind kind)
{
    return toRaw(attachmentKinds, kind);
}
QString rawValue(LibraryThreadSortOption option)
{
    return toRaw(sortOptions, option);
}
QString rawValue(MessagesImportMode mode)
{
    return toRaw(importModes, mode);
}
QString rawValue(MessagesContactAccessState state)
{
    return toRaw(accessStates, state);
}

std::optional<ImportSourceKind> importSourceKindFromRaw(const QString& text)
{
    return fromRaw(importSourceKinds, text);
}
std::optional<ServiceKind> serviceKindFromRaw(const QString& text)
{
    return fromRaw(serviceKinds, text);
}
std::optional<AttachmentKind> attachmentKindFromRaw(const QString& text)
{
    return fromRaw(attachmentKinds, text);
}
std::optional<LibraryThreadSortOption> librarySortOptionFromRaw(const QString& text)
{
    return fromRaw(sortOptions, text);
}
std::optional<MessagesImportMode> messagesImportModeFromRaw(const QString& text)
{
    return fromRaw(importModes, text);
}
std::optional<MessagesContactAccessState> contactAccessStateFromRaw(const QString& text)
{
    return fromRaw(accessStates, text);
}

ServiceKind serviceKindFromRawArchiveValue(const QString& text)
{
    const QString folded = text.trimmed().toLower();
    if (folded == QLatin1String("imessage") || folded == QLatin1String("i-message"))
        return ServiceKind::iMessage;
    if (folded == QLatin1String("sms"))
        return ServiceKind::sms;
    return ServiceKind::unknown;
}

QList<ServiceKind> allServiceKinds()
{
    return allOf(serviceKinds);
}
QList<AttachmentKind> allAttachmentKinds()
{
    return allOf(attachmentKinds);
}
QList<LibraryThreadSortOption> allLibrarySortOptions()
{
    return allOf(sortOptions);
}
