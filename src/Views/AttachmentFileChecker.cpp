#include "Views/AttachmentFileChecker.h"

#include "Platform/AttachmentActions.h"

#include <QUrl>

namespace {

// Only a stored path or a file link can name a file; anything else needs no look at the disk.
bool namesAFile(const AttachmentRecord& attachment)
{
    if (AttachmentActions::expandedLocalPath(attachment))
        return true;
    return attachment.url && QUrl(attachment.url->trimmed(), QUrl::StrictMode).isLocalFile();
}

} // namespace

AttachmentFileChecker::AttachmentFileChecker(Probe probe, QObject* parent)
    : QObject(parent), m_probe(probe ? std::move(probe) : Probe(&AttachmentActions::localAttachmentPath))
{
    m_pool.setMaxThreadCount(checkThreads);
}

AttachmentFileChecker::~AttachmentFileChecker()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QString AttachmentFileChecker::key(const AttachmentRecord& attachment)
{
    return attachment.localPath.value_or(QString()) + QLatin1Char('\n') + attachment.url.value_or(QString());
}

AttachmentFileChecker::Answer AttachmentFileChecker::localFile(const AttachmentRecord& attachment)
{
    if (!namesAFile(attachment))
        return {true, std::nullopt};
    const QString name = key(attachment);
    if (const auto found = m_answers.constFind(name); found != m_answers.cend())
        return {true, *found};
    if (!m_running.contains(name)) {
        m_running.insert(name);
        m_pool.start([this, name, attachment, probe = m_probe, generation = m_generation] {
            const std::optional<QString> path = probe(attachment);
            // The destructor waits for the pool, so this object is alive; a posted call dies with it.
            QMetaObject::invokeMethod(
                this,
                [this, name, path, generation] {
                    if (generation != m_generation)
                        return;
                    m_running.remove(name);
                    m_answers.insert(name, path);
                    emit checked(name);
                },
                Qt::QueuedConnection);
        });
    }
    return {};
}

void AttachmentFileChecker::forget()
{
    ++m_generation;
    m_answers.clear();
    m_running.clear();
}
