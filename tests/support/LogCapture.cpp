#include "support/LogCapture.h"

#include <QMutexLocker>

namespace {

LogCapture* s_current = nullptr;

} // namespace

LogCapture::LogCapture(const char* category, QtMsgType type) : m_category(category), m_type(type)
{
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* capture = s_current;
    if (capture && type == capture->m_type && qstrcmp(context.category, capture->m_category) == 0) {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines.append(message);
    }
}
