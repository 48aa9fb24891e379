#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// The Messages importer's failures; the import sheet tells the kinds apart, so they are part of its interface.
class MessagesStoreImportError : public MorrowlarkError {
public:
    enum class Kind { folderNotFound, databaseNotFound, databaseUnreadable, threadNotFound, unsupportedSchema };

    static MessagesStoreImportError folderNotFound() { return MessagesStoreImportError(Kind::folderNotFound); }
    static MessagesStoreImportError databaseNotFound() { return MessagesStoreImportError(Kind::databaseNotFound); }
    static MessagesStoreImportError databaseUnreadable() { return MessagesStoreImportError(Kind::databaseUnreadable); }
    static MessagesStoreImportError threadNotFound() { return MessagesStoreImportError(Kind::threadNotFound); }
    static MessagesStoreImportError unsupportedSchema(const QString& text)
    {
        return MessagesStoreImportError(Kind::unsupportedSchema, text);
    }

    Kind kind() const { return m_kind; }
    QString errorDescription() const override;

private:
    explicit MessagesStoreImportError(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};
