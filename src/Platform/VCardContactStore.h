#pragma once

#include "Platform/VCardContact.h"

#include <QList>
#include <QString>
#include <optional>

// The user's contacts: the .vcf files of a folder and of its immediate subfolders (the layout that
// vdirsyncer and khard keep, one subfolder per address book).
class VCardContactStore {
public:
    // The folder at defaultFolder(), read when asked, so a changed XDG_DATA_HOME is seen by the next store.
    VCardContactStore();
    explicit VCardContactStore(const QString& folder);

    // "$XDG_DATA_HOME/contacts".
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }

    // True when the folder exists but this process may not list it.
    bool isUnreadable() const;

    // Every readable card in a stable order (files by path); malformed cards are skipped with a log line.
    // Absent when the folder exists but cannot be listed; a missing folder holds no contacts.
    std::optional<QList<VCardContact>> enumerateContacts() const;

private:
    QString m_folder;
};
