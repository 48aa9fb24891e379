#pragma once

#include "Utilities/MorrowlarkError.h"

// Why a support message was not delivered; the form shows its own sentence for each kind.
class SupportSubmissionError : public MorrowlarkError {
public:
    enum class Kind { notConfigured, rateLimited, rejected, network };

    explicit SupportSubmissionError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString errorDescription() const override;

private:
    Kind m_kind;
};
