#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Qt 6.4 has no qHash for std::optional; absent hashes apart from every present value's seed mix.
// Argument-dependent lookup finds this one only for optionals of our own or Qt's types; hash an
// optional of a built-in type through optionalHash().
template <typename T> size_t qHash(const std::optional<T>& value, size_t seed = 0)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

template <typename T> size_t optionalHash(const std::optional<T>& value, size_t seed = 0)
{
    return qHash(value, seed);
}
