#include "Utilities/MorrowlarkError.h"

const char* MorrowlarkError::what() const noexcept
{
    try {
        m_what = errorDescription().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "MorrowlarkError";
    }
}
