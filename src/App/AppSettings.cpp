#include "App/AppSettings.h"

#include <QSettings>
#include <QVariant>

const QString AppSettings::useContactsNamesKey = QStringLiteral("morrowlark.import.useContactsNames");
const QString AppSettings::librarySortOptionKey = QStringLiteral("morrowlark.library.sortOption");

AppSettings::AppSettings(QObject* parent) : QObject(parent) {}

bool AppSettings::useContactsNames() const
{
    const QVariant value = QSettings().value(useContactsNamesKey);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The settings file gives back a written Boolean as its text; nothing else counts as a Boolean.
    if (value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("false"))
        return false;
    return true;
}

void AppSettings::setUseContactsNames(bool enabled)
{
    QSettings().setValue(useContactsNamesKey, enabled);
    emit useContactsNamesChanged(enabled);
}

LibraryThreadSortOption AppSettings::librarySortOption() const
{
    const QVariant value = QSettings().value(librarySortOptionKey);
    if (value.typeId() != QMetaType::QString)
        return LibraryThreadSortOption::mostRecent;
    return librarySortOptionFromRaw(value.toString()).value_or(LibraryThreadSortOption::mostRecent);
}

void AppSettings::setLibrarySortOption(LibraryThreadSortOption option)
{
    QSettings().setValue(librarySortOptionKey, rawValue(option));
    emit librarySortOptionChanged(option);
}
