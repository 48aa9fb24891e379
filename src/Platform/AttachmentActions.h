#pragma once

#include "Models/StoredRecords.h"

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
// data never launches a program: only http, https and mailto links and plain documents are opened; any other
// file that exists is revealed instead.
namespace AttachmentActions {

// The stored local path trimmed and with a leading tilde expanded; nothing when blank or malformed.
std::optional<QString> expandedLocalPath(const AttachmentRecord& attachment);
// The expanded local path, or the path of a file: link, when something exists there.
std::optional<QString> localAttachmentPath(const AttachmentRecord& attachment);
bool isPluginPayloadAttachment(const QString& path);
// A regular file without an execute bit whose type (by name and content) is no program, library, launcher or
// Java archive.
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
