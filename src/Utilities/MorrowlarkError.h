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

// The user-facing text of any caught error: ours, another exception's message, or a generic sentence.
QString describeError(const std::exception_ptr& error);
