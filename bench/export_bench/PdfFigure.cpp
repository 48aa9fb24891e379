#include "Database/ArchiveStore.h"
#include "ExportFigures.h"
#include "PDF/PdfLayout.h"
#include "PDF/PdfTextLayoutMeasurer.h"
#include "PDF/ThreadPDFExporter.h"
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <variant>

namespace {

ThreadDetail benchConversation(const QString& libraryDirectory)
{
    const int index = 1;
    const QString id = LibraryGenerator::conversationID(index);
    QTemporaryDir temporary;
    QString folder = libraryDirectory;
    if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("morrowlark.sqlite")))) {
        folder = temporary.filePath(QStringLiteral("Morrowlark"));
        ArchiveStore store(folder);
        LibraryGenerator generator;
        store.importArchive(generator.payload(index)).waitForFinished();
    }
    ArchiveStore store(folder);
    const std::optional<ThreadDetail> thread = store.loadThreadDetail(id).result();
    if (!thread)
        qFatal("%s is not in the library", qPrintable(id));
    return *thread;
}

void save(const QString& path, const std::function<void(QIODevice&)>& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("could not open %s", qPrintable(path));
    write(file);
    if (!file.commit())
        qFatal("could not write %s", qPrintable(path));
}

// The cheapest faithful drawing of a laid-out document: no measuring, no glyph checks.
void paintStoredPositions(const PdfDisplayList& list, QIODevice& device)
{
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (qsizetype index = 0; index < list.pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        for (const PdfDrawItem& item : list.pages[index].items) {
            if (const auto* shape = std::get_if<PdfShape>(&item)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(shape->color);
                switch (shape->kind) {
                case PdfShapeKind::rectangle:
                    painter.drawRect(shape->rect);
                    break;
                case PdfShapeKind::roundedRectangle:
                    painter.drawRoundedRect(shape->rect, shape->radius, shape->radius);
                    break;
                case PdfShapeKind::oval:
                    painter.drawEllipse(shape->rect);
                    break;
                case PdfShapeKind::line:
                    painter.setPen(QPen(shape->color, shape->lineWidth));
                    painter.drawLine(shape->line);
                    break;
                }
            } else {
                const auto& text = std::get<PdfTextItem>(item);
                painter.setFont(PdfTextLayoutMeasurer::qFont(text.font));
                painter.setPen(text.color);
                for (const PdfLineBox& line : text.lines)
                    painter.drawText(QPointF(line.x, line.baseline), line.text);
            }
        }
    }
    painter.end();
}

} // namespace

void ExportFigures::pdf(const QString& libraryDirectory, int runs)
{
    const ThreadDetail thread = benchConversation(libraryDirectory);
    const Calendar calendar = Calendar::current();
    const PDFNameResolution names;
    const PdfTextLayoutMeasurer measurer;
    const PdfDisplayList list = PdfLayout(measurer, calendar).layout(thread, PDFExportMode::review, names);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench.pdf"));

    std::vector<double> exported;
    std::vector<double> baseline;
    for (int run = 0; run < runs; ++run) {
        exported.push_back(BenchReport::elapsedMs([&] {
            save(path, [&](QIODevice& file) {
                ThreadPDFExporter::write(thread, PDFExportMode::review, names, calendar, file);
            });
        }));
        baseline.push_back(
            BenchReport::elapsedMs([&] { save(path, [&](QIODevice& file) { paintStoredPositions(list, file); }); }));
    }
    const double figureMs = BenchReport::median(exported);
    const double baselineMs = BenchReport::median(baseline);
    BenchReport::figure("pdf export", figureMs, baselineMs);
    std::printf("  %lld messages, %lld pages, %.1f MB; targets: at most 2x and 5000 ms: %s\n",
                static_cast<long long>(thread.messages.size()), static_cast<long long>(list.pages.size()),
                static_cast<double>(QFileInfo(path).size()) / 1e6,
                figureMs <= 2 * baselineMs && figureMs <= 5000 ? "met" : "MISSED");
}
