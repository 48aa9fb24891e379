#include "Utilities/AbandonableWork.h"

#include "Utilities/MorrowlarkLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// One lock over both, so that no work begins between the last look at the count and the teardown that follows it.
constinit std::mutex stateMutex;
constinit bool quitting = false;
constinit int running = 0;

} // namespace

AbandonableWork::Running::~Running()
{
    if (!m_admitted)
        return;
    const std::lock_guard lock(stateMutex);
    --running;
}

AbandonableWork::Running AbandonableWork::begin()
{
    const std::lock_guard lock(stateMutex);
    if (quitting)
        return Running(false);
    ++running;
    return Running(true);
}

void AbandonableWork::beginQuitting()
{
    const std::lock_guard lock(stateMutex);
    quitting = true;
}

bool AbandonableWork::isQuitting()
{
    const std::lock_guard lock(stateMutex);
    return quitting;
}

void AbandonableWork::endProcessIfRunning(int status)
{
    const std::lock_guard lock(stateMutex);
    quitting = true;
    if (running == 0)
        return;
    qCInfo(MorrowlarkLog::app) << "Quit with" << running << "decodes still running, which end with the process";
    // Without static destructors or the application object's teardown, which the decoding threads still use.
    std::fflush(nullptr);
    std::_Exit(status);
}
