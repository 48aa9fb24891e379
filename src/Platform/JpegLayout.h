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
    // The blocks that libjpeg walks over all the scans: every block of each component a scan holds, once for each
    // scan, whatever the scan codes. A scan of one end-of-band run over a component takes a few bytes and still has
    // libjpeg look at each of its blocks, at up to 63 coefficients a block when it refines them, so that this and not
    // the file's size is what decoding costs.
    qint64 blocksWalked = 0;

    // The layout of the first picture in the file, its markers walked as libjpeg walks them: bytes between segments
    // skipped, fill bytes, stuffed zeros and restart markers passed over, a scan's coded data read up to the next
    // other marker. Nothing when there is no frame header that can be read before the first scan, no scan, or a
    // second start of a picture before the end of the first.
    // Nothing either when a scan names a component the frame does not have, which libjpeg refuses.
    static std::optional<JpegLayout> read(QByteArrayView file);

    // Whether libjpeg's work stays within what encoders write: no more than maximumScans scans, and no more blocks
    // walked than maximumBlocksWalked.
    bool decodingWorkFits() const;

    // libjpeg's own progressive scripts write 6 scans for grey, 10 for YCbCr and 18 for four components; optimisers
    // write a few more.
    static constexpr int maximumScans = 64;
    // Eight walks over as many blocks as the coefficient cap lets libjpeg keep: a 16-megapixel picture in four
    // full-resolution components in libjpeg's progressive script walks six million.
    static constexpr qint64 maximumBlocksWalked = 8 * 1024 * 1024;
};
