#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QtGlobal>

#include <optional>

// How a JPEG's picture is laid out in its frame and scans, read from its markers before libjpeg sees the file.
// libjpeg decodes a sequential picture whose one scan holds every component a band of lines at a time, and scales
// while it does; for any other picture (progressive, lossless, or sequential with its components in scans of their
// own) it first keeps the coefficients of the whole picture, whatever scale is asked, so that a file of a few
// kilobytes can cost a gigabyte.
struct JpegLayout {
    QSize size;
    // Scans before the end of the picture.
    int scans = 0;
    // Baseline, extended or arithmetic sequential, in one scan that holds every component of the frame.
    bool decodesInOnePass = false;
    // What libjpeg keeps of the picture's coefficients when it cannot decode it in one pass: each component's blocks,
    // padded to whole units of its sampling, at 64 coefficients of two bytes.
    qint64 coefficientBytes = 0;

    // The layout of the first picture in the file, its markers walked as libjpeg walks them: bytes between segments
    // skipped, fill bytes, stuffed zeros and restart markers passed over, a scan's coded data read up to the next
    // other marker. Nothing when there is no frame header that can be read before the first scan, no scan, or a
    // second start of a picture before the end of the first.
    static std::optional<JpegLayout> read(QByteArrayView file);
};
