#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Qt 6.4 has no qHash for std::optional; absent hashes apart from every present value's seed mix.
template <typename T>
size_t qHash(const std::optional<T>& value, size_t seed = 0)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}
