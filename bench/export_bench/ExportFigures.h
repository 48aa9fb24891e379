#pragma once

#include <QString>

// The export figures that need more than one conversation held in memory; each prints its lines itself.
namespace ExportFigures {

// The PDF of "bench-00001" (10,000 messages) from the given library, or generated alone when there is none,
// beside QPdfWriter drawing the same display list's shapes and lines from their stored positions.
void pdf(const QString& libraryDirectory, int runs);

// A JSON folder with about 1 GB of generated attachments beside cp plus sha256sum of the same files.
void jsonFolder(int runs);

} // namespace ExportFigures
