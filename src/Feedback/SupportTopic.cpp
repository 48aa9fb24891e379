#include "Feedback/SupportTopic.h"

QString supportTopicRawValue(SupportTopic topic)
{
    switch (topic) {
    case SupportTopic::generalFeedback:
        return QStringLiteral("General Feedback");
    case SupportTopic::bugReport:
        return QStringLiteral("Bug Report");
    case SupportTopic::featureRequest:
        return QStringLiteral("Feature Request");
    case SupportTopic::help:
        return QStringLiteral("Help Using Morrowlark");
    }
    Q_UNREACHABLE();
}

std::optional<SupportTopic> supportTopicFromRawValue(QStringView text)
{
    for (const SupportTopic topic : allSupportTopics) {
        if (supportTopicRawValue(topic) == text)
            return topic;
    }
    return std::nullopt;
}
