#pragma once

#include <QString>
#include <sys/types.h>

// Spoils a library folder's lock file, for the life of the object, in one of the ways a user's folder can come to be.
// Permission bits bind an ordinary user; the super-user passes over them, so for it the file or folder is made
// immutable as well, which binds it too. What was denied is given back when the object goes, so the folder can be
// removed.
class UnusableLockFile {
public:
    enum class Kind { danglingLink, linkToAFile, folder, noPermissions, readOnlyFolder };

    // Makes the lock file's folder when it is missing.
    UnusableLockFile(const QString& lockFile, Kind kind);
    ~UnusableLockFile();

    UnusableLockFile(const UnusableLockFile&) = delete;
    UnusableLockFile& operator=(const UnusableLockFile&) = delete;

    // False when nothing keeps this process out (a super-user without the right to make a file immutable, or a file
    // system without the flag): a test of the state then has nothing to show.
    bool holds() const { return m_holds; }

private:
    void denyWrites(const QString& path, bool folder);
    bool keepsThisProcessOut() const;
    bool setImmutable(bool immutable) const;

    QString m_denied;
    bool m_deniedIsFolder = false;
    mode_t m_mode = 0;
    bool m_immutable = false;
    bool m_holds = true;
};
