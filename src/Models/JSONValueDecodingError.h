#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A JSON text that is malformed, too large or too deep, or whose values have the wrong types.
class JSONValueDecodingError : public MorrowlarkError {
public:
    explicit JSONValueDecodingError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};
