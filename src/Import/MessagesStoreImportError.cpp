#include "Import/MessagesStoreImportError.h"

QString MessagesStoreImportError::errorDescription() const
{
    switch (m_kind) {
    case Kind::folderNotFound:
        return QStringLiteral(u"Morrowlark couldn’t open that Messages folder on this Mac.");
    case Kind::databaseNotFound:
        return QStringLiteral(u"Morrowlark couldn’t find a local Messages archive in the folder you chose.");
    case Kind::databaseUnreadable:
        return QStringLiteral(
            u"Morrowlark found Messages in that folder, but couldn’t read it yet. Open Messages once, then try again.");
    case Kind::threadNotFound:
        return QStringLiteral(u"That conversation wasn’t available from Messages on this Mac.");
    case Kind::unsupportedSchema:
        return m_text;
    }
    return m_text;
}
