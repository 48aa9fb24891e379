#include "Platform/PlatformLinks.h"

bool PlatformLinks::canOpenFullDiskAccessSettings()
{
    return false;
}

void PlatformLinks::openFullDiskAccessSettings() {}

bool PlatformLinks::canOpenContactsPrivacySettings()
{
    return false;
}

void PlatformLinks::openContactsPrivacySettings() {}
