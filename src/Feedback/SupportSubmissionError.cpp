#include "Feedback/SupportSubmissionError.h"

QString SupportSubmissionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::notConfigured:
        return QStringLiteral("This build has no HTTPS address for support messages.");
    case Kind::rateLimited:
        return QStringLiteral("The support service asked to wait before the next message.");
    case Kind::rejected:
        return QStringLiteral("The support service did not accept the message.");
    case Kind::network:
        return QStringLiteral("The support service could not be reached.");
    }
    Q_UNREACHABLE();
}
