#pragma once

#include <array>
#include <vector>

// An append-only table that keeps its first N entries on the stack, since a typical archive has a few dozen.
template <typename T, int N> class SmallTable {
public:
    int size() const { return m_size; }
    T& operator[](int index) { return index < N ? m_inline[index] : m_spill[index - N]; }
    const T& operator[](int index) const { return index < N ? m_inline[index] : m_spill[index - N]; }
    void append(const T& value)
    {
        if (m_size < N)
            m_inline[m_size] = value;
        else
            m_spill.push_back(value);
        ++m_size;
    }

private:
    std::array<T, N> m_inline;
    std::vector<T> m_spill;
    int m_size = 0;
};
