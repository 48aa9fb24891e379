#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QRecursiveMutex>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// What became of one future: its value, the text of the error it failed with, or its cancellation. The exception
// itself stays for callers that tell errors apart by their type.
template <typename T> struct FutureOutcome {
    std::optional<T> value;
    std::optional<QString> error;
    bool canceled = false;
    std::exception_ptr exception;
};

template <> struct FutureOutcome<void> {
    std::optional<QString> error;
    bool canceled = false;
    std::exception_ptr exception;
};

namespace MainThreadFutureDetail {

template <typename T> FutureOutcome<T> outcomeOf(QFuture<T>& done)
{
    FutureOutcome<T> outcome;
    try {
        done.waitForFinished();
        // A promise that finished without a value (or was dropped) counts as cancelled: nothing was produced.
        if constexpr (std::is_void_v<T>)
            outcome.canceled = done.isCanceled();
        else if (done.isCanceled() || done.resultCount() == 0)
            outcome.canceled = true;
        else
            outcome.value = done.result();
    } catch (...) {
        outcome.exception = std::current_exception();
        outcome.error = describeError(outcome.exception);
    }
    return outcome;
}

// Built straight into the handler's argument: moving a local instead reads the storage of its empty optionals, which
// GCC's optimised builds report as a use of uninitialised memory.
template <typename T> FutureOutcome<T> canceledOutcome()
{
    FutureOutcome<T> outcome;
    outcome.canceled = true;
    return outcome;
}

// Runs the call on the main thread: by default at once when already there, as Qt's own context continuations do,
// else queued. Once the application object is gone no loop is left to run it, so it is dropped: a future held by a
// shared service or pool can still finish while the process exits.
template <typename Call> void runOnMainThread(Call call, Qt::ConnectionType connection = Qt::AutoConnection)
{
    if (QCoreApplication* const app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), connection);
}

// Held by a thread that finishes a future the main thread may continue, and by whoever attaches a continuation to a
// future not yet finished: Qt 6.4 runs a continuation attached between the moment its future reads as finished and
// the moment the finishing thread runs it a second time, from its moved-from state, which crashes that thread.
inline QRecursiveMutex& handOverMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

// What work returns when it is given the value of a QFuture<T>.
template <typename T, typename Work> struct WorkResult {
    using type = std::invoke_result_t<Work&, const T&>;
};
template <typename Work> struct WorkResult<void, Work> {
    using type = std::invoke_result_t<Work&>;
};

} // namespace MainThreadFutureDetail

// Queues the call for a later turn of the main thread's loop; dropped once the application object is gone.
template <typename Call> void postToMainThread(Call call)
{
    MainThreadFutureDetail::runOnMainThread(std::move(call), Qt::QueuedConnection);
}

// Runs the handler on the main thread with the future's outcome, cancellation included; without an application
// there is no event loop to come back to, so the handler runs here once the future is done. The continuations take
// no Qt context, because Qt asserts when a context object is destroyed before the future finishes.
template <typename T, typename Handler> void continueOnMainThread(QFuture<T> future, Handler handler)
{
    using MainThreadFutureDetail::runOnMainThread;
    auto shared = std::make_shared<Handler>(std::move(handler));
    if (!QCoreApplication::instance()) {
        (*shared)(MainThreadFutureDetail::outcomeOf(future));
        return;
    }
    {
        // A future that no thread can finish meanwhile takes the continuation; a finished one needs none.
        const QMutexLocker handOver(&MainThreadFutureDetail::handOverMutex());
        if (!future.isFinished()) {
            future
                .then([shared](QFuture<T> done) {
                    runOnMainThread([shared, done]() mutable { (*shared)(MainThreadFutureDetail::outcomeOf(done)); });
                })
                .onCanceled([shared] {
                    runOnMainThread([shared] { (*shared)(MainThreadFutureDetail::canceledOutcome<T>()); });
                });
            return;
        }
    }
    runOnMainThread([shared, future]() mutable { (*shared)(MainThreadFutureDetail::outcomeOf(future)); });
}

// As above, but nothing runs once the receiver is gone: an outcome may arrive long after its window closed.
template <typename T, typename Handler> void continueOnMainThread(QFuture<T> future, QObject* receiver, Handler handler)
{
    continueOnMainThread(std::move(future), [guard = QPointer<QObject>(receiver),
                                             handler = std::move(handler)](FutureOutcome<T> outcome) mutable {
        if (guard)
            handler(std::move(outcome));
    });
}

// A promise already started, shared by the continuations that finish it.
template <typename T = void> std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// The work's result as a future, the work run on the main thread with the future's value once it has one; the
// future's error or cancellation passes on to the result, as it would through Qt's own continuations.
template <typename T, typename Work> auto thenOnMainThread(QFuture<T> future, Work work)
{
    using R = typename MainThreadFutureDetail::WorkResult<T, Work>::type;
    auto promise = startedPromise<R>();
    QFuture<R> result = promise->future();
    continueOnMainThread(std::move(future), [promise, work = std::move(work)](FutureOutcome<T> outcome) mutable {
        if (outcome.canceled) {
            promise->future().cancel();
        } else if (outcome.exception) {
            promise->setException(outcome.exception);
        } else {
            try {
                if constexpr (std::is_void_v<R> && std::is_void_v<T>)
                    work();
                else if constexpr (std::is_void_v<R>)
                    work(*outcome.value);
                else if constexpr (std::is_void_v<T>)
                    promise->addResult(work());
                else
                    promise->addResult(work(*outcome.value));
            } catch (...) {
                promise->setException(std::current_exception());
            }
        }
        promise->finish();
    });
    return result;
}

// Finishes a promise on a thread other than the main one, where the main thread may be continuing its future.
template <typename T> void finishHandingOver(QPromise<T>& promise)
{
    const QMutexLocker handOver(&MainThreadFutureDetail::handOverMutex());
    promise.finish();
}

// Qt's own continuation on the pool, attached where no thread can be finishing the future meanwhile (see
// handOverMutex).
template <typename T, typename Work> auto thenOnPool(QFuture<T> future, Work work)
{
    const QMutexLocker handOver(&MainThreadFutureDetail::handOverMutex());
    return future.then(QtFuture::Launch::Async, std::move(work));
}

// Finishes the promise with what the work returns or with what it throws, kept as it was thrown so that callers can
// tell errors apart by their type (QtConcurrent::run hands them on as a QUnhandledException instead).
template <typename T, typename Work> void finishPromiseWith(QPromise<T>& promise, Work&& work)
{
    try {
        if constexpr (std::is_void_v<T>)
            work();
        else
            promise.addResult(work());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    finishHandingOver(promise);
}

// Runs the job on the pool (the global one unless another is given) with its promise, to report progress or see a
// cancellation; whatever it throws reaches the future as it was thrown.
template <typename T, typename Job>
QFuture<T> runOnPoolWithPromise(Job job, int priority = 0, QThreadPool* pool = nullptr)
{
    auto promise = startedPromise<T>();
    QFuture<T> future = promise->future();
    auto shared = std::make_shared<Job>(std::move(job));
    (pool ? pool : QThreadPool::globalInstance())
        ->start([promise, shared] { finishPromiseWith(*promise, [&] { return (*shared)(*promise); }); }, priority);
    return future;
}

// The same for work that needs no promise: the pool's one entry for work that can throw.
template <typename Work>
auto runOnPool(Work work, int priority = 0, QThreadPool* pool = nullptr) -> QFuture<std::invoke_result_t<Work&>>
{
    using T = std::invoke_result_t<Work&>;
    return runOnPoolWithPromise<T>([work = std::move(work)](QPromise<T>&) mutable { return work(); }, priority, pool);
}
