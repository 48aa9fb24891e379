#include "Import/MessagesPDFImportError.h"

QString MessagesPDFImportError::errorDescription() const
{
    switch (m_case) {
    case Case::invalidPDF:
        return QStringLiteral("This file could not be opened as a PDF.");
    case Case::lockedPDF:
        return QStringLiteral("This PDF is locked and its text cannot be imported.");
    case Case::unreadableText:
        return QStringLiteral("This PDF does not appear to contain selectable text. Export the conversation as a "
                              "standard searchable PDF from Messages on Mac.");
    case Case::noMessagesDetected:
        return QStringLiteral("Morrowlark could not detect message content in this PDF. Try exporting the "
                              "conversation again from Messages on Mac using Print > PDF.");
    }
    return {};
}
