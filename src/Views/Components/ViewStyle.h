#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QWidget;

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

    // Library window
    // The application font at a size given in points of the 13-point scale, with a weight.
    static QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
    // Draws the widget's text in the secondary colour of its palette.
    static void setSecondary(QWidget* widget);
    // A filled, large button in the tint with white text and an optional symbol.
    static void makeProminent(QPushButton* button, const QColor& tint, const QString& symbolName = QString());
    // A button whose text warns in red.
    static void makeDestructive(QPushButton* button);
    // A wrapping plain-text label in the font, secondary or primary.
    static QLabel* textLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent);
    // Fixes a wrapping label's width and keeps every line of its text at that width.
    static void setWrappingWidth(QLabel* label, int width);
    // A frameless scroll area that scrolls up and down only, lets the panel under it show through and is no stop
    // of the keyboard's focus.
    static QScrollArea* verticalScrollArea(const QString& objectName, QWidget* parent = nullptr);
    // A symbol beside a wrapping plain-text label, the symbol at the text's first line.
    static QWidget* symbolTextRow(const QString& symbolName, const QColor& tint, QLabel* text, QWidget* parent);
    // Qt sizes a message box to its first line, so a short one over a longer message makes a narrow box that wraps
    // the message every few words and whose title the window manager cuts short. This widens the box to show its
    // window title beside a title bar's buttons and the message in lines of up to about fifty characters. Call it
    // again after changing the texts.
    static void widenAlert(QMessageBox& alert);

    // Conversation view
    static QColor systemBlue(const QPalette& palette);     // #007AFF, dark #0A84FF
    static QColor incomingBubble(const QPalette& palette); // grey 0.925, dark 0.235
};
