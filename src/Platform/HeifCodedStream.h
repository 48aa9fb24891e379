#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

// What the coded data of one HEIF image item makes a decoder do: the picture sizes it announces and the pictures it
// starts. Both are read the way the HEVC and AV1 decoders read them, from the item's configuration property and from
// the item's own data alike, since a parameter set or sequence header in the data overrides the one before it.
namespace HeifCodedStream {

struct PictureSize {
    quint64 width = 0;
    quint64 height = 0;
    bool operator==(const PictureSize&) const = default;
};

struct Contents {
    QList<PictureSize> sizes;
    // Slices that begin a picture (HEVC), frames and frame headers (AV1).
    qint64 pictures = 0;
};

// The size an HEVC sequence parameter set announces (the NAL unit with its two-byte header); nothing when it is cut
// before its size.
std::optional<PictureSize> hevcSequenceParameterSetSize(QByteArrayView nalUnit);
// The largest frame an AV1 sequence header allows (the OBU's payload); nothing when it is cut before that size.
std::optional<PictureSize> av1SequenceHeaderSize(QByteArrayView payload);

// The contents of an hvc1 item: the hvcC property's body, and the item's data of NAL units each after a four-byte
// length, as libheif hands both to the decoder. Nothing when either is cut or a parameter set cannot be read.
std::optional<Contents> hevc(QByteArrayView configuration, QByteArrayView data);
// The contents of an av01 item: the av1C property's body, whose OBUs come before those of the item's data.
std::optional<Contents> av1(QByteArrayView configuration, QByteArrayView data);

} // namespace HeifCodedStream
