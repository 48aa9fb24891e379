#include "Database/StoreLog.h"

Q_LOGGING_CATEGORY(lcMorrowlarkStore, "com.morrowlark.app.Store")
