#include "ScreenshotScene.h"
#include "Views/JSONExportFolderDialog.h"

#include <QDir>

namespace {

// The JSON folder choice as it opens, starting in the library's parent folder so the listing is not empty.
const bool registered = registerScreenshotScene(
    QStringLiteral("json-export-folder"), [](ScreenshotContext& context) -> std::unique_ptr<QWidget> {
        QDir start(context.libraryPath());
        start.cdUp();
        return std::make_unique<JSONExportFolderDialog>(QStringLiteral("Export Library JSON"), start.path());
    });

} // namespace
