/*
 * Implements the folder panel by handing the choice to MessagesFolderDialog, parented on the
 * stored window.
 */
#include "Views/WidgetFilePanels.h"

#include "Views/MessagesFolderDialog.h"

// Messages folder

std::optional<QString> WidgetFilePanels::chooseMessagesFolder(const QString& message, const QString& startFolder)
{
    return MessagesFolderDialog::choose(m_parent, message, startFolder);
}
