#pragma once

#include <QAbstractListModel>
#include <QPointer>

class ContactDisplayResolver;
class ImportSheetModel;

// The chats the import sheet's search leaves, as rows of a list view. Titles and avatars are asked of the
// sheet only for rows that are painted.
class ImportSheetChatListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ChatIDRole = Qt::UserRole + 1, DetailRole, SelectedRole, AvatarNamesRole, AvatarHandlesRole };

    explicit ImportSheetChatListModel(QObject* parent = nullptr);

    void setSheet(ImportSheetModel* sheet);
    // The sheet's resolver of names and photos; none without a sheet.
    ContactDisplayResolver* contactsResolver() const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void reset();
    void repaintAll();

    QPointer<ImportSheetModel> m_sheet;
};
