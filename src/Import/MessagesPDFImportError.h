#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// Why a Messages PDF export could not be rebuilt into a conversation.
class MessagesPDFImportError : public MorrowlarkError {
public:
    enum class Case { invalidPDF, lockedPDF, unreadableText, noMessagesDetected };

    explicit MessagesPDFImportError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    QString errorDescription() const override;

private:
    Case m_case;
};
