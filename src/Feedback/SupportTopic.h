#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The topic of a support message; its raw value is both shown and sent.
enum class SupportTopic { generalFeedback, bugReport, featureRequest, help };

// Every topic in picker order.
inline constexpr std::array<SupportTopic, 4> allSupportTopics = {SupportTopic::generalFeedback, SupportTopic::bugReport,
                                                                 SupportTopic::featureRequest, SupportTopic::help};

QString supportTopicRawValue(SupportTopic topic);
// Only one of the four raw values, exactly as written, gives a topic.
std::optional<SupportTopic> supportTopicFromRawValue(QStringView text);
