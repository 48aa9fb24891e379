#pragma once

#include "Views/Components/ViewStyle.h"

#include <QLabel>

#include <optional>

// A plain-text label in one of the text styles and tones; the tone follows palette changes, so a label made
// before a switch between light and dark shows the right colour afterwards.
class StyledLabel : public QLabel {
    Q_OBJECT

public:
    enum class Tone { primary, secondary, accent };

    StyledLabel(const QString& text, ViewStyle::TextStyle style, Tone tone = Tone::primary, QWidget* parent = nullptr);

    void setWeight(QFont::Weight weight);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    ViewStyle::TextStyle m_style;
    Tone m_tone;
    std::optional<QFont::Weight> m_weight;
    bool m_applying = false;
};
