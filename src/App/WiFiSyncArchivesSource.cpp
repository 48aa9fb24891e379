#include "App/WiFiSyncArchivesSource.h"

#include "Database/ArchiveStoreInterface.h"
#include "Export/MorrowlarkArchiveExport.h"
#include "Utilities/FileNameLength.h"
#include "Utilities/MorrowlarkError.h"
#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StringHelpers.h"

#include <QSet>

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
            const QSet<QString> wanted(scope.threadIDs.cbegin(), scope.threadIDs.cend());
            for (const ThreadSummary& summary : summaries)
                if (wanted.contains(summary.id))
                    kept.append(summary);
        }
        const int total = int(kept.size());
        progress(0, total);
        WiFiSyncArchives archives;
        for (int index = 0; index < total; ++index) {
            if (isCancelled && isCancelled())
                break;
            const ThreadSummary& summary = kept.at(index);
            // Left out and counted, never reported to the phone; the log names the position, never the title.
            const auto skip = [&](const QString& reason) {
                ++archives.skipped;
                qCWarning(MorrowlarkLog::app, "Conversation %d of %d was left out of the send: %s", index + 1, total,
                          qUtf8Printable(reason));
            };
            try {
                QByteArray data = options.exporter(*store, summary.id).result();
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
            progress(index + 1, total);
        }
        return archives;
    };
}
