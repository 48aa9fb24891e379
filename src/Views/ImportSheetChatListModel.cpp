/*
 * Shows the sheet model's search-filtered chats as a flat list, reading titles, detail lines,
 * selection and avatar people from the sheet each time a row's data is asked for. When the sheet's
 * rows change, the whole list is reset. Selection and title changes only repaint the rows.
 */
#include "Views/ImportSheetChatListModel.h"

#include "App/ImportSheetModel.h"

ImportSheetChatListModel::ImportSheetChatListModel(QObject* parent) : QAbstractListModel(parent) {}

// A null sheet is allowed and leaves the list empty. Doing the switch inside one reset makes
// attached views drop their rows and count again from the new sheet.
void ImportSheetChatListModel::setSheet(ImportSheetModel* sheet)
{
    beginResetModel();
    // Cutting every connection from the old sheet stops its later signals from resetting or
    // repainting rows that now come from another sheet.
    if (m_sheet)
        m_sheet->disconnect(this);
    m_sheet = sheet;
    if (m_sheet) {
        connect(m_sheet, &ImportSheetModel::rowsChanged, this, &ImportSheetChatListModel::reset);
        connect(m_sheet, &ImportSheetModel::selectionChanged, this, &ImportSheetChatListModel::repaintAll);
        connect(m_sheet, &ImportSheetModel::displayTitlesChanged, this, &ImportSheetChatListModel::repaintAll);
    }
    endResetModel();
}

ContactDisplayResolver* ImportSheetChatListModel::contactsResolver() const
{
    return m_sheet ? &m_sheet->contactsResolver() : nullptr;
}

void ImportSheetChatListModel::reset()
{
    beginResetModel();
    endResetModel();
}

void ImportSheetChatListModel::repaintAll()
{
    // With no rows there is no valid range to report, so nothing is emitted. With 3 rows the range
    // is index 0 to 2.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

int ImportSheetChatListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_sheet)
        return 0;
    return static_cast<int>(m_sheet->filteredRows().size());
}

QVariant ImportSheetChatListModel::data(const QModelIndex& index, int role) const
{
    if (!m_sheet || !index.isValid() || index.row() >= rowCount())
        return {};
    // filteredRows holds indexes into messagesChats, so view row 2 may be chat 7 when the search
    // hides others. chatDetailLine takes that unfiltered index.
    const qsizetype row = m_sheet->filteredRows()[index.row()];
    const MessagesChatCandidate& chat = m_sheet->messagesChats()[row];
    const bool selected = m_sheet->selectedMessagesChatIDs().contains(chat.id);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_sheet->chatDisplayTitle(chat);
    case DetailRole:
        return m_sheet->chatDetailLine(row);
    case ChatIDRole:
        return chat.id;
    case SelectedRole:
        return selected;
    case Qt::ToolTipRole:
        return selected ? QStringLiteral("Remove this conversation from the import selection")
                        : QStringLiteral("Add this conversation to the import selection");
    // Both roles walk the same participant list, so the names and the handles come back as
    // parallel lists that the delegate pairs by position.
    case AvatarNamesRole:
    case AvatarHandlesRole: {
        QStringList values;
        for (const ImportSheetModel::AvatarParticipant& person : m_sheet->chatAvatarParticipants(chat))
            values.append(role == AvatarNamesRole ? person.displayName : person.handle);
        return values;
    }
    default:
        return {};
    }
}
