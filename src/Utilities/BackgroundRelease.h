#pragma once

#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

// Lets go of a value on a pool thread. Freeing a long conversation's records takes longer than a frame, and the
// caller's copy may be the last one; a copy still held elsewhere is freed by its last holder, wherever that is.
template <typename T> void releaseInBackground(T&& value)
{
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}
