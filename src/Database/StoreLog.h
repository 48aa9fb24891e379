#pragma once

#include <QLoggingCategory>

// The store's system-log category; kept here until the shared log categories take it over.
Q_DECLARE_LOGGING_CATEGORY(lcMorrowlarkStore)
