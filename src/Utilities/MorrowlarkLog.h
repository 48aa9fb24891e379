#pragma once

#include <QLoggingCategory>

// The application's log categories, all under "com.morrowlark.app"; use as qCDebug(MorrowlarkLog::store).
namespace MorrowlarkLog {
Q_DECLARE_LOGGING_CATEGORY(app)
Q_DECLARE_LOGGING_CATEGORY(importer)
Q_DECLARE_LOGGING_CATEGORY(messagesAutoDetect)
Q_DECLARE_LOGGING_CATEGORY(fullDiskAccess)
Q_DECLARE_LOGGING_CATEGORY(migration)
Q_DECLARE_LOGGING_CATEGORY(store)
Q_DECLARE_LOGGING_CATEGORY(thumbnails)
} // namespace MorrowlarkLog
