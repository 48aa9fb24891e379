#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The look every view shares: text styles sized relative to the application font, palette-derived colours
// and the light/dark decision. A point of the views' measurements is one logical pixel.
class ViewStyle {
public:
    enum class TextStyle { Body, LargeTitle, Title, Title2, Title3, Headline, Subheadline, Callout, Footnote, Caption };

    // The application font stands for 13 points; every style keeps that proportion.
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, const QFont& base);
    static qreal pointSize(TextStyle style);

    static qreal points(qreal value) { return value; }

    // Qt 6.4 has no colour-scheme query, so a dark window background is what makes a palette dark.
    static bool isDark(const QPalette& palette);

    static QColor primaryText(const QPalette& palette);
    static QColor secondaryText(const QPalette& palette);
    static QColor tertiaryText(const QPalette& palette);
    static QColor accent(const QPalette& palette);
    static QColor controlBackground(const QPalette& palette);
    static QColor windowBackground(const QPalette& palette);
    static QColor separator(const QPalette& palette);
    static QColor darkGray();
    static QColor withAlpha(QColor colour, qreal alpha);

    // Conversation view
    // The system font at a size in points of the 13-point reference, scaled like the text styles.
    static QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
    static QColor systemBlue(const QPalette& palette);     // #007AFF, dark #0A84FF
    static QColor incomingBubble(const QPalette& palette); // grey 0.925, dark 0.235
};
