/*
 * Lays out a centred column of tray symbol, heading, subtitle and send button between two
 * stretches, and keeps the button's enabled state in step with the view model. The button runs
 * whatever action is held at click time, so setSendLibrary can swap or clear it without
 * reconnecting. updateSendButton runs at construction, on each change to the threads or the busy
 * state, and after every swap.
 */
#include "Views/LibraryDetailPlaceholderView.h"

#include "App/AppViewModel.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LibraryDetailPlaceholderView::LibraryDetailPlaceholderView(AppViewModel& viewModel, std::function<void()> sendLibrary,
                                                           QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_sendLibrary(std::move(sendLibrary))
{
    setObjectName(QStringLiteral("libraryDetailPlaceholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    // The stretches before and after the content share spare height evenly, which keeps the block
    // vertically centred.
    layout->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    // The symbol is drawn at 44 in the palette's secondary text colour and at the widget's device
    // pixel ratio.
    icon->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("tray"), 44, ViewStyle::secondaryText(palette()), devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    // Every label is plain text, wrapped and centred; secondary ones take the shared secondary
    // styling.
    const auto centred = [this](const QString& text, const QFont& font, bool secondary) {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        label->setFont(font);
        if (secondary)
            ViewStyle::setSecondary(label);
        return label;
    };
    auto* heading = new QVBoxLayout();
    heading->setSpacing(6);
    QFont title = ViewStyle::font(ViewStyle::TextStyle::Title2);
    title.setWeight(QFont::DemiBold);
    heading->addWidget(centred(QStringLiteral("Your Messages Library"), title, false));
    heading->addWidget(centred(QStringLiteral("Choose a conversation on the left, or use search to find one."),
                               ViewStyle::font(ViewStyle::TextStyle::Callout), true));
    layout->addLayout(heading);

    auto* sendBlock = new QVBoxLayout();
    sendBlock->setSpacing(10);
    m_send = new QPushButton(QStringLiteral("Send Library to iPhone"), this);
    m_send->setObjectName(QStringLiteral("placeholderSendButton"));
    ViewStyle::makeProminent(m_send, ViewStyle::accent(palette()), QStringLiteral("iphone"));
    m_send->setFont(ViewStyle::font(ViewStyle::TextStyle::Headline));
    // The held action is checked on each click, since setSendLibrary may have emptied it after
    // construction.
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_sendLibrary)
            m_sendLibrary();
    });
    sendBlock->addWidget(m_send, 0, Qt::AlignHCenter);
    sendBlock->addWidget(centred(QStringLiteral("Every conversation goes straight to Morrowlark on your iPhone over "
                                                "Wi-Fi."),
                                 ViewStyle::font(ViewStyle::TextStyle::Callout), true));
    layout->addLayout(sendBlock);
    layout->addStretch(1);

    // The button needs an action, at least one conversation and no busy operation; either signal
    // re-evaluates all three.
    connect(&m_viewModel, &AppViewModel::threadsChanged, this, &LibraryDetailPlaceholderView::updateSendButton);
    connect(&m_viewModel, &AppViewModel::isBusyChanged, this, &LibraryDetailPlaceholderView::updateSendButton);
    updateSendButton();
}

void LibraryDetailPlaceholderView::updateSendButton()
{
    // An empty std::function converts to false, so clearing the action disables the button as
    // well.
    m_send->setEnabled(m_sendLibrary && !m_viewModel.threads().isEmpty() && !m_viewModel.isBusy());
}

void LibraryDetailPlaceholderView::setSendLibrary(std::function<void()> sendLibrary)
{
    m_sendLibrary = std::move(sendLibrary);
    updateSendButton();
}
