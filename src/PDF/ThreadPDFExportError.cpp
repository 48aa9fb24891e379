/*
 * Gives each ThreadPDFExportError kind its description; an unlisted kind yields an empty string.
 */
#include "PDF/ThreadPDFExportError.h"

QString ThreadPDFExportError::errorDescription() const
{
    switch (m_kind) {
    case Kind::failedToCreateContext:
        return QStringLiteral("The PDF renderer could not create a writable PDF context.");
    }
    return {};
}
