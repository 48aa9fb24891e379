/*
 * Builds a centred column of symbol, title, wrapped description and a prominent import button
 * between two equal stretches, so the group stays vertically centred in any height. The button
 * only forwards to the callback given at construction, and an empty callback makes a click do
 * nothing.
 */
#include "Views/EmptyLibraryDetailView.h"

#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The callback is moved in and kept for the widget's lifetime; it is called only from the import
// button's click handler below.
EmptyLibraryDetailView::EmptyLibraryDetailView(std::function<void()> importMessages, QWidget* parent)
    : QWidget(parent), m_importMessages(std::move(importMessages))
{
    setObjectName(QStringLiteral("emptyLibraryView"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    // This stretch and the final one both have factor 1, so they split the spare height equally
    // and the content sits in the middle.
    layout->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    // The pixmap is rendered at the widget's device pixel ratio, in the palette's secondary text
    // colour at construction time.
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("text.bubble"), 34, ViewStyle::secondaryText(palette()),
                                        devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Your Messages Library"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(ViewStyle::systemFont(24, QFont::Bold));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* description =
        new QLabel(QStringLiteral("Import Messages from this Mac to see your conversations here."), this);
    description->setObjectName(QStringLiteral("emptyLibraryDescription"));
    description->setTextFormat(Qt::PlainText);
    description->setAlignment(Qt::AlignHCenter);
    description->setFont(ViewStyle::systemFont(13));
    ViewStyle::setSecondary(description);
    ViewStyle::setWrappingWidth(description, 320);
    layout->addWidget(description, 0, Qt::AlignHCenter);
    layout->addSpacing(2);
    auto* import = new QPushButton(QStringLiteral("Import Messages"), this);
    import->setObjectName(QStringLiteral("emptyLibraryImportButton"));
    ViewStyle::makeProminent(import, ViewStyle::accent(palette()), QStringLiteral("tray.and.arrow.down.fill"));
    // With this widget as context, the connection ends when the widget is destroyed; the empty
    // check matters because calling an empty std::function throws std::bad_function_call.
    connect(import, &QPushButton::clicked, this, [this] {
        if (m_importMessages)
            m_importMessages();
    });
    layout->addWidget(import, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
