#pragma once

#include "Utilities/MorrowlarkError.h"

// An update feed that is not the expected RSS 2.0 document or holds no usable release.
class UpdateFeedError : public MorrowlarkError {
public:
    QString errorDescription() const override { return QStringLiteral("The update information couldn’t be read."); }
};
