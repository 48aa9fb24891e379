#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The base of every error the application throws; errorDescription() is the user-facing text.
class MorrowlarkError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};
