#include "Utilities/ScreenRequestQueue.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Queue = ScreenRequestQueue<QString, QString>;

void ask(Queue& queue, Queue::Surface surface, const QStringList& keys)
{
    for (const QString& key : keys)
        queue.ask(key, surface, key);
}

void frame(Queue& queue, Queue::Surface surface, const QStringList& keys)
{
    queue.beginFrame(surface);
    ask(queue, surface, keys);
    queue.endFrame(surface);
}

QStringList drain(Queue& queue)
{
    QStringList taken;
    while (const std::optional<QString> next = queue.takeNext())
        taken.append(*next);
    return taken;
}

} // namespace

// Two lists share photos: a frame of one drops what it no longer shows, unless the other still shows it, and what
// was asked last goes first, in the order it was painted.
TEST(ScreenRequestQueueTest, AFrameDropsWhatItsSurfaceNoLongerShowsUnlessAnotherShowsIt)
{
    constexpr Queue::Surface list = 1;
    constexpr Queue::Surface header = 2;
    constexpr Queue::Surface outside = 3;
    Queue queue;
    frame(queue, list, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    frame(queue, header, {QStringLiteral("c"), QStringLiteral("d")});
    // Asked outside a frame: kept until a frame of its surface leaves it out.
    ask(queue, outside, {QStringLiteral("e")});
    frame(queue, list, {QStringLiteral("f"), QStringLiteral("b")});
    EXPECT_FALSE(queue.contains(QStringLiteral("a")));
    EXPECT_EQ(queue.size(), 5);
    EXPECT_EQ(drain(queue), (QStringList{QStringLiteral("f"), QStringLiteral("b"), QStringLiteral("c"),
                                         QStringLiteral("d"), QStringLiteral("e")}));

    ask(queue, outside, {QStringLiteral("e")});
    frame(queue, header, {QStringLiteral("d")});
    frame(queue, list, {});
    EXPECT_EQ(drain(queue), (QStringList{QStringLiteral("d"), QStringLiteral("e")}));
    frame(queue, outside, {QStringLiteral("g")});
    ask(queue, outside, {QStringLiteral("e")});
    frame(queue, outside, {});
    EXPECT_TRUE(queue.isEmpty());
}
