#pragma once

#include "App/FilePanels.h"

#include <QPointer>
#include <QWidget>

// The file panels as dialogs of their own, modal over the given window.
class WidgetFilePanels final : public FilePanels {
public:
    explicit WidgetFilePanels(QWidget* parent = nullptr) : m_parent(parent) {}

    // Messages folder
    std::optional<QString> chooseMessagesFolder(const QString& message, const QString& startFolder) override;

private:
    QPointer<QWidget> m_parent;
};
