#pragma once

#include <QList>
#include <QtGlobal>

// Row heights of a long list in a Fenwick tree: a height changes, a row's offset is found and the row at an
// offset is found, each in O(log n).
class TranscriptHeightIndex {
public:
    TranscriptHeightIndex() = default;

    // Replaces every height at once in O(n).
    void reset(const QList<int>& heights);
    qsizetype size() const { return m_heights.size(); }
    int height(qsizetype row) const { return m_heights[row]; }
    void setHeight(qsizetype row, int height);
    // The sum of the heights of the rows before this one.
    qint64 offset(qsizetype row) const;
    qint64 total() const { return offset(size()); }
    // The row that covers the offset (the last row for offsets at or past the end, 0 before the start);
    // -1 when there are no rows.
    qsizetype rowAt(qint64 offset) const;

private:
    QList<int> m_heights;
    QList<qint64> m_tree; // one-based
    qsizetype m_highestBit = 0;
};
