#pragma once

#include "Models/StoredRecords.h"

#include <QMimeType>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class FileRevealer;

// What clicking an attachment card does: open a file or link with the desktop, or show the file in the file
// manager.
struct AttachmentAction {
    enum class Kind { open, reveal };

    Kind kind = Kind::open;
    QUrl url;

    friend bool operator==(const AttachmentAction&, const AttachmentAction&) = default;
};

// The decisions behind an attachment card, made from the record and the file system as they are now. Stored
// data never launches a program: only http, https and mailto links and files of a few plain document types are
// opened; any other file that is there is revealed instead. A stored path is used only where it is the file's
// real path (StoredFile); one that reaches its file through a link counts as missing for thumbnails and is
// revealed, never opened.
namespace AttachmentActions {

// The stored local path trimmed and with a leading tilde expanded; nothing when blank or malformed.
std::optional<QString> expandedLocalPath(const AttachmentRecord& attachment);
// The expanded local path, or the path of a file: link, when it is the real path of something that is there.
std::optional<QString> localAttachmentPath(const AttachmentRecord& attachment);
// One of those paths when something is there that it does not reach without a link.
std::optional<QString> unusableLocalPath(const AttachmentRecord& attachment);
bool isPluginPayloadAttachment(const QString& path);
// Pictures, video and sound that descend from no text, XML, PostScript or archive type (not SVG, EPS or a
// playlist), PDF, text/plain itself (not its descendants such as HTML, shell scripts or launchers) and office
// documents whose formats cannot hold macros.
bool isOpenableType(const QMimeType& type);
// A regular file reached without a link, without an execute bit, whose type by name is openable and whose type
// by content is openable too or an ancestor of the type by name.
bool isSafeToOpen(const QString& path);

std::optional<AttachmentAction> action(const AttachmentRecord& attachment);
// The card's tooltip, as plain text.
QString helpText(const AttachmentRecord& attachment, const std::optional<AttachmentAction>& action);
QString unavailableHelpText(const AttachmentRecord& attachment);

// The texts of the large card, which the transcript never shows.
QString subtitle(const AttachmentRecord& attachment, const std::optional<AttachmentAction>& action);
std::optional<QString> linkLine(const AttachmentRecord& attachment);

// The symbol name of an attachment's kind.
QString symbolName(AttachmentKind kind);

} // namespace AttachmentActions

// Carries out a card's action, deciding it again at the moment of the click. Opening goes through one
// replaceable function; the application's is QDesktopServices::openUrl.
class AttachmentActionPerformer {
public:
    using Opener = std::function<bool(const QUrl&)>;

    AttachmentActionPerformer(FileRevealer& revealer, Opener open);

    // The action taken, if any.
    std::optional<AttachmentAction> perform(const AttachmentRecord& attachment) const;

private:
    FileRevealer& m_revealer;
    Opener m_open;
};
