/*
 * Builds a plain-text QLabel whose font comes from a ViewStyle text style and whose colour is
 * worked out again from the parent's palette, or the application's, whenever the palette or the
 * parent changes.
 */
#include "Views/Components/StyledLabel.h"

#include <QApplication>
#include <QEvent>

StyledLabel::StyledLabel(const QString& text, ViewStyle::TextStyle style, Tone tone, QWidget* parent)
    : QLabel(text, parent), m_style(style), m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    setFont(ViewStyle::font(m_style));
    // The tone colour lives in the label's own palette, so it has to be set once here. Later
    // updates come from changeEvent.
    applyTone();
}

void StyledLabel::setWeight(QFont::Weight weight)
{
    m_weight = weight;
    // Starts from the style's font rather than from font(), so the new weight goes onto a fresh
    // base.
    QFont styled = ViewStyle::font(m_style);
    styled.setWeight(weight);
    setFont(styled);
}

void StyledLabel::setTone(Tone tone)
{
    m_tone = tone;
    applyTone();
}

void StyledLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // ParentChange matters because the colour is read from the parent's palette. A reparented
    // label would otherwise keep its old parent's colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

void StyledLabel::applyTone()
{
    // Setting the colour is itself a palette change; the guard keeps that from recursing.
    if (m_applying)
        return;
    m_applying = true;
    // Reads the parent's palette rather than the label's own. The label's own palette already
    // holds the last tone's colour, so the secondary tone would otherwise halve its alpha again on
    // every call.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QColor colour;
    switch (m_tone) {
    case Tone::primary:
        colour = ViewStyle::primaryText(base);
        break;
    case Tone::secondary:
        colour = ViewStyle::secondaryText(base);
        break;
    case Tone::accent:
        colour = ViewStyle::accent(base);
        break;
    }
    QPalette own = palette();
    own.setColor(QPalette::WindowText, colour);
    // Text is set as well as WindowText, so the colour holds in either role.
    own.setColor(QPalette::Text, colour);
    setPalette(own);
    m_applying = false;
}
