/*
 * Keeps each row's height twice: as a plain list, and as prefix sums in a one-based Fenwick tree.
 * reset builds both in one pass, setHeight pushes only the difference up the tree, offset sums a
 * prefix downward, and rowAt descends from the highest power of two.
 */
#include "Views/TranscriptHeightIndex.h"

void TranscriptHeightIndex::reset(const QList<int>& heights)
{
    m_heights = heights;
    const qsizetype n = heights.size();
    m_tree.fill(0, n + 1);
    for (qsizetype i = 1; i <= n; ++i) {
        m_tree[i] += heights[i - 1];
        // Each node adds its finished sum into its parent. With heights 3, 5, 2, node 1 holds 3,
        // node 2 holds 8 and node 3 holds 2.
        const qsizetype parent = i + (i & -i);
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
    // The largest power of two not above n, where rowAt's descent starts; it is 1 for zero or one
    // row.
    m_highestBit = 1;
    while (m_highestBit * 2 <= n)
        m_highestBit *= 2;
}

void TranscriptHeightIndex::setHeight(qsizetype row, int height)
{
    const qint64 delta = qint64(height) - m_heights[row];
    if (delta == 0)
        return;
    m_heights[row] = height;
    for (qsizetype i = row + 1; i < m_tree.size(); i += i & -i)
        m_tree[i] += delta;
}

qint64 TranscriptHeightIndex::offset(qsizetype row) const
{
    qint64 sum = 0;
    for (qsizetype i = std::min(row, size()); i > 0; i -= i & -i)
        sum += m_tree[i];
    return sum;
}

qsizetype TranscriptHeightIndex::rowAt(qint64 offset) const
{
    if (m_heights.isEmpty())
        return -1;
    if (offset <= 0)
        return 0;
    // Descends the tree to the largest prefix whose sum stays at or below the offset.
    qsizetype position = 0;
    qint64 remaining = offset;
    // With heights 3, 5, 2 and offset 4, step 2 skips node 2 (8 > 4) and step 1 takes node 1 (3),
    // so row 1 is returned, the row covering offsets 3 to 7.
    for (qsizetype step = m_highestBit; step > 0; step /= 2) {
        const qsizetype next = position + step;
        if (next < m_tree.size() && m_tree[next] <= remaining) {
            position = next;
            remaining -= m_tree[next];
        }
    }
    // An offset of 10 or more descends to position 3, which is clamped to the last row, 2.
    return std::min(position, size() - 1);
}
