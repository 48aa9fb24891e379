/*
 * Writes a vCard 3.0 file into VCardContactStore's default folder for each scene contact with a
 * valid photo colour. Each card embeds a generated PNG portrait as base64.
 */
#include "SceneContacts.h"

#include "Platform/VCardContactStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace {

QByteArray photoPNG(const QColor& colour)
{
    // A 96 by 96 portrait: a lighter background, a darker head circle, and shoulders from an
    // ellipse centred below the bottom edge, so only its top shows.
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(colour.lighter(135));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.darker(130));
    painter.drawEllipse(QPointF(48, 38), 18, 18);
    painter.drawEllipse(QPointF(48, 100), 36, 30);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void writeSceneContacts(const QString& fileName, const QList<SceneContact>& contacts)
{
    QDir().mkpath(VCardContactStore::defaultFolder());
    QFile file(QDir(VCardContactStore::defaultFolder()).filePath(fileName));
    // If the file cannot be opened, nothing is written and no error is raised.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Cards of several files live in one folder, so each file's cards carry its name.
    const QByteArray uidPrefix = "scene-" + QFileInfo(fileName).baseName().toUtf8() + "-";
    int index = 0;
    for (const SceneContact& contact : contacts) {
        if (!contact.photo.isValid())
            continue;
        // index counts only cards that are written, so UIDs run 1, 2, 3 without gaps for skipped
        // contacts.
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uidPrefix + QByteArray::number(++index) +
                          "\r\nFN:" + contact.name.toUtf8() + "\r\n";
        // A handle with an '@' goes out as EMAIL, and any other as TEL.
        card += (contact.handle.contains(QLatin1Char('@')) ? "EMAIL:" : "TEL:") + contact.handle.toUtf8() + "\r\n";
        card += "PHOTO;ENCODING=b;TYPE=PNG:" + photoPNG(contact.photo).toBase64() + "\r\nEND:VCARD\r\n";
        file.write(card);
    }
}
