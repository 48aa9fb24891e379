#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A failure of the file system while the private copy is made; the text is the system's own.
class MessagesStoreFileError : public MorrowlarkError {
public:
    explicit MessagesStoreFileError(QString text) : m_text(std::move(text)) {}
    QString errorDescription() const override { return m_text; }

private:
    QString m_text;
};
