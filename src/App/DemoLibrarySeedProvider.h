#pragma once

#include "Models/ImportedConversationArchive.h"
#include "Utilities/MorrowlarkError.h"

#include <QString>
#include <optional>

// The demo Messages folder has no bundle it could have come from.
class DemoLibrarySeedError : public MorrowlarkError {
public:
    explicit DemoLibrarySeedError(QString resourceName) : m_resourceName(std::move(resourceName)) {}

    const QString& resourceName() const { return m_resourceName; }
    QString errorDescription() const override;

private:
    QString m_resourceName;
};

// A Messages folder shipped with a demonstration build, and the preparation of what is imported from it. The
// resource bundle is a folder given to the provider; nothing is ever looked up outside it.
class DemoLibrarySeedProvider {
public:
    // resourceName is the demo folder's path inside the bundle, its components separated by "/".
    DemoLibrarySeedProvider(QString resourceBundleFolder, QString resourceName);

    const QString& resourceBundleFolder() const { return m_bundleFolder; }
    const QString& resourceName() const { return m_resourceName; }

    // Throws DemoLibrarySeedError when neither the named folder nor a top-level "chat.db" is in the bundle.
    QString bundledMessagesFolderURL() const;

    // The payload for the demo library: a one-on-one conversation's other person takes the trimmed title as
    // name, and attachments point at demo files of resourceFolder (or the bundle) where they exist. Every
    // participant stays. Throws what encoding the new snapshot throws.
    ParsedArchivePayload preparingDemoArchive(const ParsedArchivePayload& payload, const QString& resourceFolder) const;

    std::optional<QString> bundledAttachmentPath(const ImportedAttachment& attachment,
                                                 const QString& resourceFolder) const;

private:
    std::optional<QString> bundleResource(const QString& name, const QString& subfolder) const;

    QString m_bundleFolder;
    QString m_resourceName;
};
