#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A value that JSON cannot represent, such as a number that is not finite.
class JSONEncodingError : public MorrowlarkError {
public:
    explicit JSONEncodingError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};
