#pragma once

#include <QString>
#include <QStringView>

// File names longer than the file system allows fail to be made at all, so names built from user text are cut.
namespace FileNameLength {

// The most bytes of UTF-8 a file name may take (NAME_MAX of the usual Linux file systems).
inline constexpr qsizetype maximumBytes = 255;
// Room kept for the "-2", "-3" … that make a name unique: a hyphen and the digits of any int.
inline constexpr qsizetype uniqueSuffixBytes = 11;

// The length of the text's UTF-8 form.
qsizetype utf8Size(QStringView text);

// The text cut at its last grapheme-cluster boundary where its UTF-8 form takes at most `bytes`; the text itself
// when it fits. When not even the first grapheme fits, it is cut between code points, so the cut is empty only when
// not one code point fits.
QString cutToBytes(const QString& text, qsizetype bytes);

// A part of a file name that `otherBytes` of UTF-8 will complete, cut so that the whole name still has room for a
// unique suffix; short parts stay as they are.
QString fittedPart(const QString& part, qsizetype otherBytes);

} // namespace FileNameLength
