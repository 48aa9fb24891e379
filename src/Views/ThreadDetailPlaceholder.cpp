/*
 * Shows the selected thread's title as centred, wrapped heading text, refreshed whenever the view
 * model reports a new selection and left empty when nothing is selected.
 */
#include "Views/ThreadDetailPlaceholder.h"

#include "App/AppViewModel.h"
#include "Views/Components/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

ThreadDetailPlaceholder::ThreadDetailPlaceholder(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("threadDetailPlaceholder"));
    m_title->setObjectName(QStringLiteral("threadDetailTitle"));
    // Plain text, so a title is never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(ViewStyle::font(ViewStyle::TextStyle::Title2));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    connect(&m_viewModel, &AppViewModel::selectedThreadChanged, this, &ThreadDetailPlaceholder::update);
    // Fills the title at once, since the signal only reports later selection changes.
    update();
}

void ThreadDetailPlaceholder::update()
{
    const auto& detail = m_viewModel.selectedThread();
    // With no selected thread the label is cleared.
    m_title->setText(detail ? detail->title : QString());
}
