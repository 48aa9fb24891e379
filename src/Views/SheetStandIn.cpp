/*
 * Lays out a sheet with a demi-bold title at the top and a single Cancel button at the bottom
 * right. The stretch between them keeps the title and the button at opposite edges whatever the
 * height, and the button only calls the function passed in, leaving dismissal to the caller.
 */
#include "Views/SheetStandIn.h"

#include "Views/Components/StyledLabel.h"
#include "Views/Components/ViewStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SheetStandIn::SheetStandIn(const QString& title, std::function<void()> cancel, QWidget* parent) : QWidget(parent)
{
    auto* heading = new StyledLabel(title, ViewStyle::TextStyle::Title2, StyledLabel::Tone::primary, this);
    heading->setWeight(QFont::DemiBold);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("sheetCancelButton"));
    // The callback is moved into the lambda, so the button's connection owns it and calls it on
    // every click.
    connect(cancelButton, &QPushButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    const int margin = qRound(ViewStyle::points(24));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(heading);
    layout->addStretch();
    layout->addLayout(buttons);
}
