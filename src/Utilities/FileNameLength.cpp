#include "Utilities/FileNameLength.h"

#include <QTextBoundaryFinder>

qsizetype FileNameLength::utf8Size(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            size += 4;
            ++i;
        } else {
            // A lone surrogate is written as U+FFFD, three bytes like the rest of the plane.
            size += 3;
        }
    }
    return size;
}

QString FileNameLength::cutToBytes(const QString& text, qsizetype bytes)
{
    if (utf8Size(text) <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype size = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        size += utf8Size(QStringView(text).mid(kept, next - kept));
        if (size > bytes)
            break;
        kept = next;
    }
    // A grapheme longer than the whole room (a letter under hundreds of accents) would leave no name at all.
    if (kept == 0) {
        size = 0;
        while (kept < text.size()) {
            const bool pair =
                text.at(kept).isHighSurrogate() && kept + 1 < text.size() && text.at(kept + 1).isLowSurrogate();
            const qsizetype length = pair ? 2 : 1;
            size += utf8Size(QStringView(text).mid(kept, length));
            if (size > bytes)
                break;
            kept += length;
        }
    }
    return text.left(kept);
}

QString FileNameLength::fittedPart(const QString& part, qsizetype otherBytes)
{
    return cutToBytes(part, maximumBytes - uniqueSuffixBytes - otherBytes);
}
