#pragma once

#include "Models/Enumerations.h"

#include <QObject>
#include <QString>

// Typed reads and writes of the user defaults; every writer in the application goes through one instance,
// so that its signals reach everyone who follows a setting.
class AppSettings : public QObject {
    Q_OBJECT

public:
    static const QString useContactsNamesKey;
    static const QString librarySortOptionKey;

    explicit AppSettings(QObject* parent = nullptr);

    // True unless a Boolean false is stored: a missing or unreadable value means names are wanted.
    bool useContactsNames() const;
    void setUseContactsNames(bool enabled);

    // The sidebar's order; an unknown text reads as the newest first.
    LibraryThreadSortOption librarySortOption() const;
    void setLibrarySortOption(LibraryThreadSortOption option);

signals:
    void useContactsNamesChanged(bool enabled);
    void librarySortOptionChanged(LibraryThreadSortOption option);
};
