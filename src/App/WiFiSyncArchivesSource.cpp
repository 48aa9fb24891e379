/*
 * Builds the provider that a send to the phone runs. It reads the stored summaries, keeps the
 * scope's conversations in store order and exports one archive for each. Exports are started a
 * bounded number ahead of the one being collected and are collected strictly in order, with
 * progress reported after each. A failed or oversized export is logged by position and counted as
 * skipped. Cancellation stops new exports and ends the loop, and exports already started are
 * waited for before the provider returns.
 */
#include "App/WiFiSyncArchivesSource.h"

#include "Database/ArchiveStoreInterface.h"
#include "Export/MorrowlarkArchiveExport.h"
#include "Utilities/FileNameLength.h"
#include "Utilities/MorrowlarkError.h"
#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StringHelpers.h"

#include <QSet>
#include <QThread>
#include <deque>
#include <exception>

namespace {

// An export that was started: its future, or what the exporter threw at once.
struct Pending {
    QFuture<QByteArray> data;
    std::exception_ptr error;
};

} // namespace

WiFiSyncArchivesSource::Options WiFiSyncArchivesSource::defaultOptions()
{
    return Options{[](ArchiveStoreInterface& store, const QString& threadID) {
                       return exportMorrowlarkArchiveData(store, threadID);
                   },
                   WiFiSyncFrameDecoder::defaultPayloadLimit};
}

QString WiFiSyncArchivesSource::transferName(const QString& storedTitle)
{
    const QString prefix = QStringLiteral("Morrowlark-");
    const QString extension = QStringLiteral(".morrowlarkarchive");
    // The part of the name built from the title is cut to leave room for the prefix and extension.
    return prefix + FileNameLength::fittedPart(slugified(storedTitle), prefix.size() + extension.size()) + extension;
}

WiFiSyncArchivesProvider WiFiSyncArchivesSource::make(std::shared_ptr<ArchiveStoreInterface> store, WiFiSyncScope scope,
                                                      Options options)
{
    return [store = std::move(store), scope = std::move(scope),
            options = std::move(options)](const WiFiSyncProgress& progress, const WiFiSyncCancellation& isCancelled) {
        // A list that cannot be read ends the session with its error.
        const QList<ThreadSummary> summaries = store->loadThreadSummaries(LibraryFilters{}).result();
        QList<ThreadSummary> kept;
        if (scope.kind == WiFiSyncScope::Kind::entireLibrary) {
            kept = summaries;
        } else {
            // Filtering walks the store's list, so the files follow the store's order, not the
            // order of the scope's ids.
            const QSet<QString> wanted(scope.threadIDs.cbegin(), scope.threadIDs.cend());
            for (const ThreadSummary& summary : summaries)
                if (wanted.contains(summary.id))
                    kept.append(summary);
        }
        const int total = int(kept.size());
        progress(0, total);
        // Several conversations are prepared at once, and taken in order: the phone hears nothing until all are.
        const int ahead = std::max(2, QThread::idealThreadCount());
        std::deque<Pending> pending;
        int started = 0;
        WiFiSyncArchives archives;
        for (int index = 0; index < total; ++index) {
            // Exports are started up to index + ahead - 1. With ahead 4, index 0 starts exports 0
            // to 3 and index 1 starts export 4. Cancellation stops new starts, and the check below
            // then leaves the loop.
            while (started < total && started < index + ahead && !(isCancelled && isCancelled())) {
                Pending next;
                try {
                    // An exporter that throws at once is caught here, so its conversation is
                    // skipped in turn like any other failure.
                    next.data = options.exporter(*store, kept.at(started).id);
                } catch (...) {
                    next.error = std::current_exception();
                }
                pending.push_back(std::move(next));
                ++started;
            }
            if (isCancelled && isCancelled())
                break;
            // At least index + 1 exports have been started, so the front of the queue is always
            // this index's export.
            Pending current = std::move(pending.front());
            pending.pop_front();
            const ThreadSummary& summary = kept.at(index);
            // Left out and counted, never reported to the phone; the log names the position, never the title.
            const auto skip = [&](const QString& reason) {
                ++archives.skipped;
                qCWarning(MorrowlarkLog::app, "Conversation %d of %d was left out of the send: %s", index + 1, total,
                          qUtf8Printable(reason));
            };
            try {
                if (current.error)
                    std::rethrow_exception(current.error);
                QByteArray data = current.data.result();
                // The limit is the frame size the phone accepts; for example, with a limit of
                // 1000, a 1001-byte file is skipped.
                if (data.size() > options.maximumArchiveSize)
                    skip(QStringLiteral("its file of %1 bytes is larger than the phone accepts").arg(data.size()));
                else
                    archives.files.append({transferName(summary.title), std::move(data)});
            } catch (const MorrowlarkError& error) {
                skip(error.errorDescription());
            } catch (const std::exception& error) {
                skip(QString::fromLocal8Bit(error.what()));
            } catch (...) {
                skip(QStringLiteral("An unknown error occurred."));
            }
            // Skipped conversations advance the progress too, so it always reaches the total
            // unless the send is cancelled.
            progress(index + 1, total);
        }
        // Exports still running use the store, which the caller may release once this returns.
        for (Pending& left : pending) {
            try {
                if (!left.error)
                    left.data.waitForFinished();
            } catch (...) {
                // Dropped with the send.
            }
        }
        return archives;
    };
}
