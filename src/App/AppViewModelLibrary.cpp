/*
 * Refreshes the conversation list, keeps the selection on a listed entry, loads the selected
 * conversation's detail, imports parsed archives and deletes stored conversations. Refreshes and
 * detail loads each increase a generation counter. A result that is no longer the newest finishes
 * its promise only after the latest run's future. A result from an older session epoch finishes at
 * once without touching the screen. publishRefresh merges raw summaries into visible rows and
 * stores maps from visible IDs to components and titles and from raw IDs to visible IDs, which
 * selection, deletion and export read. Imports and deletes end by refreshing the library.
 */
#include "App/AppViewModel.h"
#include "App/ThreadMergeGrouping.h"

namespace {

// Curly quotes placed around conversation titles in the import and delete banners.
const QString curlyOpen = QStringLiteral("\u201C");
const QString curlyClose = QStringLiteral("\u201D");

} // namespace

// MARK: refresh

QFuture<void> AppViewModel::refreshLibrary(bool autoSelect)
{
    auto promise = startedPromise();
    // A later call increases the counter, marking this refresh as overtaken.
    const quint64 generation = ++m_refreshGeneration;
    const quint64 epoch = m_sessionEpoch;
    // Overtaken refreshes wait on this future so that they finish no earlier than the newest one.
    m_latestRefresh = promise->future();
    // Both reads are queued at once; the store runs them one after the other.
    QFuture<QList<ThreadSummary>> summaries = m_store->loadThreadSummaries(m_libraryFilters);
    QFuture<QList<ParticipantRecord>> options = m_store->loadParticipantOptions();
    onStoreResult(
        summaries, [this, options, promise, generation, epoch, autoSelect](StoreOutcome<QList<ThreadSummary>> listed) {
            // Options are awaited inside the summaries' continuation because both results are
            // needed together.
            onStoreResult(options, [this, listed = std::move(listed), promise, generation, epoch,
                                    autoSelect](StoreOutcome<QList<ParticipantRecord>> offered) {
                // Checked before errors, so a stale refresh never shows an alert.
                if (epoch != m_sessionEpoch || generation != m_refreshGeneration)
                    return finishSupersededRefresh(promise, epoch);
                // The summaries' error is shown in preference to the options' error; a missing
                // value without an error still alerts, with empty text.
                if (listed.error || offered.error || !listed.value || !offered.value) {
                    const std::optional<QString> error = listed.error ? listed.error : offered.error;
                    showAlert(QStringLiteral("Unable to Refresh Library"), error.value_or(QString()));
                    promise->finish();
                    return;
                }
                QList<ThreadSummary> kept;
                // An unset or empty focus set keeps every summary; otherwise only the focused raw
                // IDs survive, filtered before merging.
                const bool unfocused = !m_focusedThreadIDs || m_focusedThreadIDs->isEmpty();
                for (const ThreadSummary& summary : *listed.value) {
                    if (unfocused || m_focusedThreadIDs->contains(summary.id))
                        kept.append(summary);
                }
                // The merge asks Contacts first (and for access while that is undecided).
                QFuture<void> contacts = m_libraryContactsResolver->refresh(m_settings->useContactsNames(), true);
                afterFinished(contacts, [this, kept = std::move(kept), options = *offered.value, promise, generation,
                                         epoch, autoSelect]() {
                    // Rechecked because a lock or another refresh could have happened while
                    // contacts were refreshing.
                    if (epoch != m_sessionEpoch || generation != m_refreshGeneration)
                        return finishSupersededRefresh(promise, epoch);
                    publishRefresh(kept, options, autoSelect, promise);
                });
            });
        });
    return promise->future();
}

// Lets a refresh that is overtaken or ended by a lock finish its promise without publishing
// anything.
void AppViewModel::finishSupersededRefresh(const std::shared_ptr<QPromise<void>>& promise, quint64 epoch)
{
    // A refresh of an old session ends at once; one overtaken by a newer refresh ends with the newest.
    if (epoch != m_sessionEpoch)
        return promise->finish();
    // m_latestRefresh is read now, so the promise ends with whichever refresh is newest at this
    // moment.
    afterFinished(m_latestRefresh, [promise] { promise->finish(); });
}

bool AppViewModel::isListed(const QString& id) const
{
    // Linear scan of the visible rows, comparing IDs only.
    return std::any_of(m_threads.cbegin(), m_threads.cend(),
                       [&id](const ThreadSummary& summary) { return summary.id == id; });
}

void AppViewModel::publishRefresh(const QList<ThreadSummary>& summaries, const QList<ParticipantRecord>& options,
                                  bool autoSelect, const std::shared_ptr<QPromise<void>>& promise)
{
    // Grouping uses the library contacts resolver refreshed just before, so merged rows reflect
    // the current contact names.
    ThreadMergeGrouping::Result merged = ThreadMergeGrouping::merge(summaries, *m_libraryContactsResolver);
    m_mergedComponents = std::move(merged.componentsByVisibleID);
    m_visibleIDByRawID = std::move(merged.visibleIDByRawID);
    m_visibleTitleByID = std::move(merged.titleByVisibleID);
    setThreads(merged.rows);
    setParticipantOptions(options);

    // In explicit-selection mode an auto-selecting refresh clears the selection instead of picking
    // the first row.
    if (autoSelect && m_requiresExplicitThreadSelection) {
        setSelectedThreadID(std::nullopt);
        clearSelectedThreadState();
        return promise->finish();
    }
    // A stored conversation that the merge now shows inside another entry is selected through that entry.
    if (m_selectedThreadID && !isListed(*m_selectedThreadID)) {
        // value() gives an empty string for unknown raw IDs; e.g. raw "A" merged into visible "M"
        // moves the selection to "M".
        const QString visible = m_visibleIDByRawID.value(*m_selectedThreadID);
        if (!visible.isEmpty() && isListed(visible))
            setSelectedThreadID(visible);
    }
    // Whether the selection survived the merge, possibly after being moved to its merged row
    // above.
    const bool listed = m_selectedThreadID && isListed(*m_selectedThreadID);
    if (autoSelect) {
        // An auto-selecting refresh falls back to the first row, or to no selection when the list
        // is empty.
        if (!listed)
            setSelectedThreadID(m_threads.isEmpty() ? OptionalString() : OptionalString(m_threads.first().id));
    } else if (!m_selectedThreadID) {
        // Without autoSelect and with nothing selected, no detail is loaded.
        return promise->finish();
    } else if (!listed) {
        // A selection that vanished from the list is dropped along with its detail, search results
        // and focus.
        setSelectedThreadID(std::nullopt);
        clearSelectedThreadState();
        return promise->finish();
    }
    // A selection that is still listed is reloaded, so its detail matches the refreshed store.
    afterFinished(loadSelectedThread(), [promise] { promise->finish(); });
}

// MARK: selection

QFuture<void> AppViewModel::loadSelectedThread()
{
    // Any scheduled search for the old detail is cancelled and the search generation moves on
    // before the new detail loads.
    m_scheduler->cancel(m_threadSearchTask);
    m_threadSearchTask = 0;
    ++m_threadSearchGeneration;
    if (!m_selectedThreadID) {
        clearSelectedThreadState();
        return QtFuture::makeReadyFuture();
    }
    // Explicit-selection mode refuses to load, dropping the selection instead.
    if (m_requiresExplicitThreadSelection) {
        setSelectedThreadID(std::nullopt);
        return QtFuture::makeReadyFuture();
    }

    const QString id = *m_selectedThreadID;
    const quint64 epoch = m_sessionEpoch;
    // Only the latest load may publish: an answer that is ready when its continuation is attached is handed over at
    // once, so an earlier load, even of the same entry, can arrive after it.
    const quint64 generation = ++m_detailLoadGeneration;
    QFuture<std::optional<ThreadDetail>> loading;
    if (const auto components = m_mergedComponents.constFind(id); components != m_mergedComponents.cend()) {
        // A merged entry without a stored title is loaded as "Merged Conversation".
        const QString title = m_visibleTitleByID.value(id, QStringLiteral("Merged Conversation"));
        loading = m_store->loadMergedThreadDetail(id, title, *components);
    } else {
        loading = m_store->loadThreadDetail(id);
    }
    auto promise = startedPromise();
    m_latestDetailLoad = promise->future();
    onStoreResult(loading, [this, id, epoch, generation, promise](StoreOutcome<std::optional<ThreadDetail>> outcome) {
        // A cancelled load or one from an older session ends silently.
        if (epoch != m_sessionEpoch || outcome.canceled)
            return promise->finish();
        // An overtaken load ends with the latest one, as an overtaken refresh does.
        if (generation != m_detailLoadGeneration)
            return afterFinished(m_latestDetailLoad, [promise] { promise->finish(); });
        if (outcome.error) {
            // A pending focus is dropped only if it was meant for the thread that failed to load.
            if (m_pendingFocus && m_pendingFocus->threadID == id)
                m_pendingFocus.reset();
            showAlert(QStringLiteral("Unable to Load Thread"), *outcome.error);
            return promise->finish();
        }
        // Even the newest load does not publish if the selection has since moved elsewhere.
        if (m_selectedThreadID != id)
            return promise->finish();
        // A nullopt detail, meaning the conversation was not found, clears the shown detail.
        setSelectedThread(*outcome.value);
        // Pending focus is applied only after the search results for the new detail are refreshed.
        afterFinished(refreshThreadSearch(), [this, id, epoch, promise] {
            if (epoch == m_sessionEpoch)
                applyPendingFocus(id);
            promise->finish();
        });
    });
    return promise->future();
}

void AppViewModel::applyPendingFocus(const QString& threadID)
{
    // The focus applies only when the pending request, the selected ID and the loaded detail all
    // name the same thread.
    if (!m_pendingFocus || m_pendingFocus->threadID != threadID || m_selectedThreadID != threadID ||
        !m_selectedThread || m_selectedThread->id != threadID)
        return;
    const QString messageID = m_pendingFocus->messageID;
    // Reset before focusing, so focusMessage cannot apply the same request again.
    m_pendingFocus.reset();
    focusMessage(messageID, true);
}

void AppViewModel::clearSelectedThreadState()
{
    setSelectedThread(std::nullopt);
    assign(m_threadSearchResults, QList<ThreadSearchResult>(), &AppViewModel::threadSearchResultsChanged);
    setFocus(std::nullopt, std::nullopt);
}

QFuture<void> AppViewModel::revealImportedLibrary(const QList<QString>& selecting, bool focusedOnly)
{
    // Revealing an import ends explicit-selection mode; focusedOnly with IDs limits the list to
    // them.
    m_requiresExplicitThreadSelection = false;
    if (focusedOnly && !selecting.isEmpty())
        setFocusedThreadIDs(QSet<QString>(selecting.cbegin(), selecting.cend()));
    else
        setFocusedThreadIDs(std::nullopt);
    // With nothing to select, the refresh picks the first row; otherwise the first imported ID is
    // selected and kept only if the refresh lists it or its merged row.
    if (selecting.isEmpty())
        return refreshLibrary(true);
    setSelectedThreadID(selecting.first());
    return refreshLibrary(false);
}

// MARK: import and deletion

QFuture<std::optional<QString>> AppViewModel::importParsedArchive(const ParsedArchivePayload& payload)
{
    BusyToken busy = beginBusy();
    const quint64 epoch = m_sessionEpoch;
    const QString title = payload.archive.title;
    auto promise = startedPromise<std::optional<QString>>();
    // The archive title is copied now for the banner, since the payload is not kept.
    onStoreResult(m_store->importArchive(payload), [this, busy, epoch, title, promise](StoreOutcome<QString> outcome) {
        auto finish = [busy, promise](std::optional<QString> storedID) mutable {
            busy.release();
            promise->addResult(std::move(storedID));
            promise->finish();
        };
        // Failure yields nullopt; a cancel without a message still alerts, with empty text.
        if (outcome.error || outcome.canceled) {
            showAlert(QStringLiteral("Import Failed"), outcome.error.value_or(QString()));
            return finish(std::nullopt);
        }
        const QString storedID = outcome.value.value_or(QString());
        // Stored, but the session was locked meanwhile: nothing of it may show behind the lock.
        if (epoch != m_sessionEpoch)
            return finish(storedID);
        announce(QStringLiteral("Imported ") + curlyOpen + title + curlyClose +
                     QStringLiteral(". It is ready to read now, and you can search all conversations any time."),
                 statusBannerDuration);
        // The old detail is cleared before the new ID is selected, so it never shows under the new
        // selection.
        clearSelectedThreadState();
        m_requiresExplicitThreadSelection = false;
        setSelectedThreadID(storedID);
        afterFinished(refreshLibrary(false), [finish, storedID]() mutable { finish(storedID); });
    });
    return promise->future();
}

// Deletes one ID at a time and stops at the first failure; done receives the error and the failing
// index, which equals the number deleted: for [a, b, c] with b failing, done(error, 1), and full
// success passes ids.size().
void AppViewModel::deleteStoredThreads(const QList<QString>& ids, qsizetype next,
                                       const std::function<void(const OptionalString&, qsizetype)>& done)
{
    if (next >= ids.size())
        return done(std::nullopt, next);
    onStoreFinished(m_store->deleteThread(ids[next]), [this, ids, next, done](const VoidOutcome& outcome) {
        if (outcome.error || outcome.canceled)
            return done(outcome.error.value_or(QString()), next);
        deleteStoredThreads(ids, next + 1, done);
    });
}

QFuture<void> AppViewModel::deleteSelectedThread()
{
    // A detail still showing the previous selection is not the one the user confirmed to delete.
    if (!m_selectedThreadID || !m_selectedThread || m_selectedThread->id != *m_selectedThreadID)
        return QtFuture::makeReadyFuture();
    const QString title = m_selectedThread->title;
    const QString id = *m_selectedThreadID;
    BusyToken busy = beginBusy();
    const quint64 epoch = m_sessionEpoch;
    // A merged entry deletes each of its stored components; a plain entry deletes only its own ID.
    const QList<QString> ids = m_mergedComponents.value(id, {id});
    auto promise = startedPromise();
    deleteStoredThreads(ids, 0,
                        [this, busy, epoch, title, promise](const OptionalString& error, qsizetype deleted) mutable {
                            auto finish = [busy, promise]() mutable {
                                busy.release();
                                promise->finish();
                            };
                            if (error) {
                                showAlert(QStringLiteral("Delete Failed"), *error);
                                // Parts deleted before the failure are gone, so the list must not keep showing them.
                                if (deleted == 0 || epoch != m_sessionEpoch)
                                    return finish();
                                return afterFinished(refreshLibrary(false), finish);
                            }
                            if (epoch != m_sessionEpoch)
                                return finish();
                            announce(QStringLiteral("Removed ") + curlyOpen + title + curlyClose +
                                         QStringLiteral(" from your Messages library."),
                                     statusBannerDuration);
                            // The selection is cleared first so the auto-selecting refresh picks
                            // the first remaining row.
                            setSelectedThreadID(std::nullopt);
                            afterFinished(refreshLibrary(true), finish);
                        });
    return promise->future();
}

QFuture<void> AppViewModel::deleteAllArchives()
{
    BusyToken busy = beginBusy();
    const quint64 epoch = m_sessionEpoch;
    auto promise = startedPromise();
    // Unlike deleteSelectedThread, one store call removes everything.
    onStoreFinished(m_store->deleteAllData(), [this, busy, epoch, promise](const VoidOutcome& outcome) mutable {
        auto finish = [busy, promise]() mutable {
            busy.release();
            promise->finish();
        };
        if (outcome.error || outcome.canceled) {
            showAlert(QStringLiteral("Delete Failed"), outcome.error.value_or(QString()));
            return finish();
        }
        if (epoch != m_sessionEpoch)
            return finish();
        // Selection, detail and search results are cleared directly before the auto-selecting
        // refresh repopulates the list.
        setSelectedThreadID(std::nullopt);
        setSelectedThread(std::nullopt);
        assign(m_threadSearchResults, QList<ThreadSearchResult>(), &AppViewModel::threadSearchResultsChanged);
        announce(QStringLiteral("Removed all imported conversations from this Mac."), statusBannerDuration);
        afterFinished(refreshLibrary(true), finish);
    });
    return promise->future();
}
