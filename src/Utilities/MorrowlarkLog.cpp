#include "Utilities/MorrowlarkLog.h"

namespace MorrowlarkLog {
Q_LOGGING_CATEGORY(app, "com.morrowlark.app.App")
Q_LOGGING_CATEGORY(importer, "com.morrowlark.app.Import")
Q_LOGGING_CATEGORY(messagesAutoDetect, "com.morrowlark.app.MessagesAutoDetect")
Q_LOGGING_CATEGORY(fullDiskAccess, "com.morrowlark.app.FullDiskAccess")
Q_LOGGING_CATEGORY(migration, "com.morrowlark.app.Migration")
Q_LOGGING_CATEGORY(store, "com.morrowlark.app.Store")
Q_LOGGING_CATEGORY(thumbnails, "com.morrowlark.app.Thumbnails")
} // namespace MorrowlarkLog
