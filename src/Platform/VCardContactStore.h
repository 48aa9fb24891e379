#pragma once

#include "Platform/VCardContact.h"
#include "Platform/VCardReader.h"

#include <QList>
#include <QString>
#include <optional>

// The user's contacts: the .vcf files of a folder and of its immediate subfolders (the layout that
// vdirsyncer and khard keep, one subfolder per address book).
class VCardContactStore {
public:
    // Larger files are not address books; reading them whole would only cost memory.
    static constexpr qint64 maximumFileBytes = qint64(256) * 1024 * 1024;
    // What one load may hold at once of a folder's bytes: the file being read and the photos kept from the files read
    // before it. Over twice the 5,000 cards with a photo each that the contacts benchmark writes (51 MB), so that a
    // real folder is read whole while a hostile one cannot make a load hold more.
    static constexpr qint64 maximumFolderBytes = qint64(128) * 1024 * 1024;
    // What one load may read of a folder, all its files together, in folder bytes: bytes of no card cost nothing once
    // read, but reading them still takes time, which a folder of large files of nothing would otherwise stretch
    // without end.
    static constexpr qint64 readsOfFolderBytes = 4;
    // Entries that one load looks at, of the folder and its subfolders together and whatever their kind. Sync tools
    // write a file per card and the largest address books hold some tens of thousands of cards (the common services
    // stop at 25,000 to 50,000), so this holds twice the largest beside the tools' own files, and as many files as
    // the cards a load keeps. Empty files pass every other limit: without this a folder of a million of them cost
    // each load half a minute and most of a gigabyte, and at this many a load costs about a second and some megabytes
    // of names.
    static constexpr qsizetype maximumEntries = 100000;

    // The folder at defaultFolder(), read when asked, so a changed XDG_DATA_HOME is seen by the next store.
    VCardContactStore();
    // Tests give a smaller folderBytes, limits and entries than a real folder needs.
    explicit VCardContactStore(const QString& folder, qint64 folderBytes = maximumFolderBytes,
                               const VCardReader::Limits& limits = VCardReader::Limits(),
                               qsizetype entries = maximumEntries);

    // "$XDG_DATA_HOME/contacts".
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }

    // True when the folder exists but this process may not list it.
    bool isUnreadable() const;

    // Every readable card in a stable order (files by path); malformed cards and lines or cards past the reader's
    // limits are skipped with a log line (once a session for each version of a file), and so are files that are not
    // regular files, larger than maximumFileBytes or than what the folder's bytes have left beside the photos kept or
    // the load may still read, or whose cards would take the load's cards, properties or text past its limits, and
    // subfolders whose real folder was already read; a file already met under another name (a link or a hard link) is
    // skipped, counted in one log line. When a file would pass a limit, the folder is read again smallest first, so
    // that a large file that would pass one is skipped rather than the smaller files after it by name. Past the load's
    // entries, the rest of the folder is skipped with one log line: the files are those among the entries the listing
    // met first. Absent when the folder exists but cannot be listed; a missing folder holds no contacts.
    std::optional<QList<VCardContact>> enumerateContacts() const;

private:
    QString m_folder;
    qint64 m_folderBytes;
    VCardReader::Limits m_limits;
    qsizetype m_entries;
};
