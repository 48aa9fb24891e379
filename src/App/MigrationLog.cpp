#include "App/MigrationLog.h"

Q_LOGGING_CATEGORY(lcMorrowlarkMigration, "com.morrowlark.app.Migration")
