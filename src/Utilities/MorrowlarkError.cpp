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

QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MorrowlarkError& known) {
        return known.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}
