#pragma once

#include <QString>

// Writes the sample library the scenes show into an empty folder: one-on-one and group conversations with
// realistic names, photos, reactions and replies, spread over recent weeks. Returns false on failure.
bool writeScreenshotLibrary(const QString& libraryPath, const QString& attachmentsPath, QString* error);
