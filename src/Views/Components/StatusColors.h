#pragma once

#include <QColor>
#include <QPalette>

// Signal colours for warnings, failures and success, in a light and a dark variant chosen by the palette.
class StatusColors {
public:
    static QColor red(const QPalette& palette);
    static QColor green(const QPalette& palette);
    static QColor yellow(const QPalette& palette);
};
