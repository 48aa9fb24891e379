/*
 * Builds a centred column of symbol, title and description between two stretches, with margins of
 * 20 and spacing of 8. addContent slots extra widgets into that column, below the description.
 */
#include "Views/LibraryEmptyStateView.h"

#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

LibraryEmptyStateView::LibraryEmptyStateView(const QString& symbolName, const QString& title,
                                             const QString& description, QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(8);
    // The leading and trailing stretches centre the content vertically; addContent relies on the
    // trailing one staying last.
    m_layout->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setObjectName(QStringLiteral("emptyStateSymbol"));
    icon->setPixmap(SymbolIcons::pixmap(symbolName, 40, ViewStyle::secondaryText(palette()), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    m_layout->addWidget(icon);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    // Title3 style, given a bold 13-point system font as the second argument.
    titleLabel->setFont(ViewStyle::font(ViewStyle::TextStyle::Title3, ViewStyle::systemFont(13, QFont::Bold)));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    m_layout->addWidget(titleLabel);
    auto* descriptionLabel = new QLabel(description, this);
    descriptionLabel->setObjectName(QStringLiteral("emptyStateDescription"));
    descriptionLabel->setTextFormat(Qt::PlainText);
    descriptionLabel->setAlignment(Qt::AlignHCenter);
    descriptionLabel->setWordWrap(true);
    ViewStyle::setSecondary(descriptionLabel);
    m_layout->addWidget(descriptionLabel);
    m_layout->addStretch(1);
}

void LibraryEmptyStateView::addContent(QWidget* widget)
{
    // Inserting at count() - 1 puts the widget just above the trailing stretch, so each addition
    // lands below the one before. With the five initial items, the first goes to index 4 and the
    // next to index 5.
    m_layout->insertWidget(m_layout->count() - 1, widget, 0, Qt::AlignHCenter);
}
