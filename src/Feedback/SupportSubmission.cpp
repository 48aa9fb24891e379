#include "Feedback/SupportSubmission.h"

#include "Models/JSONTextWriter.h"

QString SupportSubmission::timestampText(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

QByteArray SupportSubmission::jsonBody() const
{
    JSONTextWriter writer(JSONTextWriter::Style::compact);
    const auto member = [&writer](QStringView key, const QString& value) {
        writer.key(key);
        writer.string(value);
    };
    writer.beginObject();
    member(u"topic", topic);
    if (replyEmail)
        member(u"replyEmail", *replyEmail);
    member(u"message", message);
    member(u"appVersion", appVersion);
    member(u"buildNumber", buildNumber);
    member(u"macosVersion", macosVersion);
    member(u"architecture", architecture);
    member(u"timestamp", timestamp);
    writer.endObject();
    return writer.takeText();
}
