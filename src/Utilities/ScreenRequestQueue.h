#pragma once

#include <QHash>
#include <QVarLengthArray>
#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <utility>

// Requests for pictures that wait for a decoder, kept as the screen asks for them. Painting asks for every picture it
// shows on every frame, so what is on screen is what the latest paint asked for: each surface (a list, a transcript, a
// header) brackets a paint of everything it shows with beginFrame and endFrame, and a request that the surface asked
// for before and not again in that frame has scrolled away and is dropped, unless another surface still shows it.
// Among those waiting, the ones asked for in the latest frame go first, in the order they were painted. A request
// asked outside any frame stays until a frame of its surface leaves it out. Main thread only.
template <typename Key, typename Request> class ScreenRequestQueue {
public:
    using Surface = quint64;

    // Queues the request under its key unless one is queued there, and counts it as shown by the surface now; the
    // request queued under the key, which the caller may update.
    Request& ask(const Key& key, Surface surface, Request request)
    {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            found = m_entries.insert(key, Entry{std::move(request), 0, 0, {}});
        Entry& entry = *found;
        if (entry.round != m_round || entry.order == 0) {
            entry.round = m_round;
            entry.order = ++m_order;
        }
        const quint64 round = m_openFrames.value(surface, m_round);
        const auto shownBy = std::find_if(entry.shownBy.begin(), entry.shownBy.end(),
                                          [surface](const auto& shown) { return shown.first == surface; });
        if (shownBy == entry.shownBy.end())
            entry.shownBy.append({surface, round});
        else
            shownBy->second = round;
        return entry.request;
    }

    void beginFrame(Surface surface) { m_openFrames.insert(surface, ++m_round); }

    // Drops what the surface showed before this frame and not in it, unless another surface shows it.
    void endFrame(Surface surface)
    {
        const std::optional<quint64> round = takeOpenFrame(surface);
        if (!round)
            return;
        m_entries.removeIf([surface, round](typename QHash<Key, Entry>::iterator item) {
            auto& shownBy = item.value().shownBy;
            for (qsizetype index = 0; index < shownBy.size(); ++index) {
                if (shownBy[index].first == surface && shownBy[index].second != *round) {
                    shownBy.remove(index);
                    return shownBy.isEmpty();
                }
            }
            return false;
        });
    }

    // The request to start next: of those asked for in the latest frame, the first painted.
    std::optional<Request> takeNext()
    {
        if (m_entries.isEmpty())
            return std::nullopt;
        auto next = m_entries.begin();
        for (auto item = m_entries.begin(); item != m_entries.end(); ++item) {
            if (item->round > next->round || (item->round == next->round && item->order < next->order))
                next = item;
        }
        Request request = std::move(next->request);
        m_entries.erase(next);
        return request;
    }

    bool contains(const Key& key) const { return m_entries.contains(key); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    template <typename Predicate> void removeIf(Predicate predicate)
    {
        m_entries.removeIf([&predicate](typename QHash<Key, Entry>::iterator item) {
            return predicate(std::as_const(item.value().request));
        });
    }

    void clear() { m_entries.clear(); }

private:
    struct Entry {
        Request request;
        // When it was last asked for, and in what order among that round's requests it was first asked.
        quint64 round = 0;
        quint64 order = 0;
        // The surfaces that show it, each with the round in which it last did.
        QVarLengthArray<std::pair<Surface, quint64>, 2> shownBy;
    };

    std::optional<quint64> takeOpenFrame(Surface surface)
    {
        const auto found = m_openFrames.constFind(surface);
        if (found == m_openFrames.cend())
            return std::nullopt;
        const quint64 round = *found;
        m_openFrames.erase(found);
        return round;
    }

    QHash<Key, Entry> m_entries;
    QHash<Surface, quint64> m_openFrames;
    quint64 m_round = 0;
    quint64 m_order = 0;
};
