#pragma once

#include <QLoggingCategory>

// The legacy migration's system-log category; kept here until the shared log categories take it over.
Q_DECLARE_LOGGING_CATEGORY(lcMorrowlarkMigration)
