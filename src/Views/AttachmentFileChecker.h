#pragma once

#include "Models/StoredRecords.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

// Whether the files of attachments are on this computer, found on threads of its own so that a slow or hung
// disk never holds up the window. Answers are kept by the attachment's stored path and link until forget().
class AttachmentFileChecker : public QObject {
    Q_OBJECT

public:
    // Finds the local file of an attachment; it runs on a pool thread.
    using Probe = std::function<std::optional<QString>(const AttachmentRecord&)>;

    struct Answer {
        // False while the check runs.
        bool known = false;
        std::optional<QString> path;
    };

    static constexpr int checkThreads = 2;

    explicit AttachmentFileChecker(Probe probe = {}, QObject* parent = nullptr);
    // Waits for the checks that are running; the queued ones are dropped.
    ~AttachmentFileChecker() override;

    // The answer so far. An attachment that names no file is answered at once; any other starts one check.
    Answer localFile(const AttachmentRecord& attachment);
    // Drops every answer; checks still running answer into nothing.
    void forget();

    // What answers are kept by: the stored path and link as they are.
    static QString key(const AttachmentRecord& attachment);

signals:
    // A check ended; the answer for attachments of this key is now known.
    void checked(const QString& key);

private:
    Probe m_probe;
    QThreadPool m_pool;
    QHash<QString, std::optional<QString>> m_answers;
    QSet<QString> m_running;
    quint64 m_generation = 0;
};
