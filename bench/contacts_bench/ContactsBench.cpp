// Enumerating a contacts folder of 5,000 cards with photos and building the contact index, beside the raw
// read of the same files as a baseline.
#include "Contacts/ContactIndexBuilder.h"
#include "Platform/VCardContactStore.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int contactCount = 5000;
constexpr int runs = 5;

QByteArray photo(int seed)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed % 360, 160, 200));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((seed * 7) % 360, 200, 120));
    painter.drawEllipse(QPoint(48, 40), 22 + seed % 7, 22);
    painter.drawRect(20, 64, 56, 32);
    painter.end();
    // Some grain, so each photo weighs what a small camera thumbnail does (about 10 kB).
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < 96; y += 2) {
        for (int x = 0; x < 96; x += 3) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, image.pixel(x, y) ^ (state >> 8 & 0x0f0f0f));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One card per file in two address books, as vdirsyncer keeps them; photo lines folded at 75 octets.
qint64 writeFolder(const QString& folder)
{
    qint64 total = 0;
    for (int i = 0; i < contactCount; ++i) {
        const QString book = QDir(folder).filePath(i % 2 ? QStringLiteral("work") : QStringLiteral("personal"));
        QDir().mkpath(book);
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        card += "UID:contact-" + QByteArray::number(i) + "\r\n";
        card += "FN:Person Number " + QByteArray::number(i) + "\r\n";
        card += "N:Number " + QByteArray::number(i) + ";Person;;;\r\n";
        if (i % 3 == 0)
            card += "NICKNAME:P" + QByteArray::number(i) + "\r\nORG:Company " + QByteArray::number(i % 50) + "\r\n";
        card += "TEL;TYPE=CELL:+1 (555) " + QByteArray::number(100 + i / 10000) + "-" +
                QByteArray::number(10000 + i).right(4) + "\r\n";
        card += "TEL;TYPE=HOME:+44 20 7946 " + QByteArray::number(10000 + i).right(4) + "\r\n";
        card += "EMAIL:person" + QByteArray::number(i) + "@Example.com\r\n";
        const QByteArray line = "PHOTO;ENCODING=b;TYPE=PNG:" + photo(i).toBase64();
        for (qsizetype at = 0; at < line.size(); at += 74)
            card += (at ? " " : "") + line.mid(at, 74) + "\r\n";
        card += "END:VCARD\r\n";
        QFile file(QDir(book).filePath(QStringLiteral("contact-%1.vcf").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        file.write(card);
        total += card.size();
    }
    return total;
}

double bestOf(const std::function<void()>& work)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char**)
{
    QTemporaryDir home;
    if (argc > 1)
        home.setAutoRemove(false);
    const QString folder = home.filePath(QStringLiteral("contacts"));
    const qint64 bytes = writeFolder(folder);
    if (bytes < 0) {
        std::fprintf(stderr, "could not write the contacts folder\n");
        return 1;
    }

    qsizetype read = 0;
    const double baseline = bestOf([&] {
        read = 0;
        QDirIterator files(folder, {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                read += file.readAll().size();
        }
    });

    qsizetype phones = 0;
    qsizetype images = 0;
    const double indexed = bestOf([&] {
        const auto contacts = VCardContactStore(folder).enumerateContacts();
        const ContactIndexBuilder::Indexes indexes = ContactIndexBuilder::indexContacts(contacts.value(), true);
        phones = indexes.phoneIndex.size();
        images = indexes.imageIndex.size();
    });

    std::printf("contacts folder: %d cards with photos, %.1f MB\n", contactCount, double(bytes) / 1e6);
    std::printf("raw read of the files (baseline): %8.1f ms (%lld bytes)\n", baseline, static_cast<long long>(read));
    std::printf("enumerate and build the index:    %8.1f ms (%.1fx baseline; %lld phone keys, %lld image keys)\n",
                indexed, indexed / baseline, static_cast<long long>(phones), static_cast<long long>(images));
    if (argc > 1)
        std::printf("folder kept: %s\n", qPrintable(folder));
    std::printf("target: under 1000 ms: %s\n", indexed < 1000 ? "met" : "MISSED");
    return indexed < 1000 ? 0 : 2;
}
