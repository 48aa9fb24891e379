#pragma once

#include "Views/AvatarListView.h"

// A list of the sidebar drawn by its row delegate on the column's background. The keyboard drives it as the
// mouse does: moving the current row with the arrow, Home, End and Page keys chooses that row, and Return,
// Enter or Space chooses the current one.
class SidebarListView : public AvatarListView {
    Q_OBJECT

public:
    SidebarListView(const QString& name, QWidget* parent = nullptr);

signals:
    void chosenByKeyboard(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
