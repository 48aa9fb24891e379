#pragma once

#include <QString>

namespace ExportText {

// The text without U+FFFC, the placeholder that Messages leaves where an attachment sat in a body.
QString withoutObjectReplacement(const QString& text);

} // namespace ExportText
