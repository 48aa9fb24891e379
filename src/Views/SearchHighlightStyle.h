#pragma once

#include <QColor>
#include <QPalette>

// The colours of search hits in message text and of the focused message's outline and glow.
namespace SearchHighlightStyle {

QColor activeFill();
QColor activeText();
QColor secondaryFill();
QColor secondaryText();
QColor activeStroke(const QPalette& palette);
QColor activeGlow();

} // namespace SearchHighlightStyle
