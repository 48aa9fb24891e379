/*
 * Builds a reduced library screen: a toolbar row with Home and Settings buttons above a splitter
 * holding a plain list of conversation titles and a detail stack. The stack shows a "choose a
 * conversation" prompt or, for an empty library, an invitation with an import button. refresh
 * rebuilds the list from the view model's threads, hides it unless the controller's column
 * visibility is all, and picks the detail page by whether threads exist. It runs at construction
 * and on each thread or visibility change. Home and import call the RootController; Settings is
 * re-emitted as settingsRequested.
 */
#include "Views/LibrarySplitStandIn.h"

#include "App/AppViewModel.h"
#include "App/RootController.h"
#include "Views/Components/StyledLabel.h"
#include "Views/Components/ViewStyle.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both detail pages build their centred, wrapping text through this helper.
StyledLabel* centredLabel(const QString& text, ViewStyle::TextStyle style, StyledLabel::Tone tone, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, tone, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

LibrarySplitStandIn::LibrarySplitStandIn(AppViewModel& viewModel, RootController& controller, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_controller(controller)
{
    setObjectName(QStringLiteral("librarySplitView"));

    auto* home = new QToolButton(this);
    home->setObjectName(QStringLiteral("homeButton"));
    home->setText(tr("Home"));
    home->setToolTip(tr("Show the welcome screen"));
    home->setAccessibleName(tr("Home"));
    connect(home, &QToolButton::clicked, &m_controller, &RootController::returnToWelcomeScreen);
    auto* settings = new QToolButton(this);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setText(tr("Settings"));
    settings->setToolTip(tr("Open Morrowlark settings"));
    settings->setAccessibleName(tr("Settings"));
    connect(settings, &QToolButton::clicked, this, &LibrarySplitStandIn::settingsRequested);
    auto* toolbar = new QHBoxLayout;
    const int inset = qRound(ViewStyle::points(8));
    toolbar->setContentsMargins(inset, inset, inset, inset);
    toolbar->addStretch();
    toolbar->addWidget(home);
    toolbar->addWidget(settings);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebarList"));
    // Nothing is connected to the list, so with selection off it only displays titles.
    m_sidebar->setSelectionMode(QAbstractItemView::NoSelection);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSpacing(qRound(ViewStyle::points(4)));

    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
    {
        auto* layout = new QVBoxLayout(m_placeholder);
        layout->setSpacing(qRound(ViewStyle::points(6)));
        layout->addStretch();
        StyledLabel* title = centredLabel(tr("Your Messages Library"), ViewStyle::TextStyle::Title2,
                                          StyledLabel::Tone::primary, m_placeholder);
        title->setWeight(QFont::DemiBold);
        layout->addWidget(title);
        layout->addWidget(centredLabel(tr("Choose a conversation on the left, or use search to find one."),
                                       ViewStyle::TextStyle::Callout, StyledLabel::Tone::secondary, m_placeholder));
        layout->addStretch();
    }

    m_emptyLibrary = new QWidget(this);
    m_emptyLibrary->setObjectName(QStringLiteral("emptyLibraryView"));
    {
        auto* layout = new QVBoxLayout(m_emptyLibrary);
        layout->setSpacing(qRound(ViewStyle::points(14)));
        layout->addStretch();
        StyledLabel* title = centredLabel(tr("Your Messages Library"), ViewStyle::TextStyle::LargeTitle,
                                          StyledLabel::Tone::primary, m_emptyLibrary);
        title->setWeight(QFont::Bold);
        layout->addWidget(title);
        StyledLabel* detail = centredLabel(tr("Import Messages from this Mac to see your conversations here."),
                                           ViewStyle::TextStyle::Body, StyledLabel::Tone::secondary, m_emptyLibrary);
        detail->setMaximumWidth(qRound(ViewStyle::points(320)));
        layout->addWidget(detail, 0, Qt::AlignHCenter);
        auto* import = new QPushButton(tr("Import Messages"), m_emptyLibrary);
        import->setObjectName(QStringLiteral("emptyLibraryImportButton"));
        connect(import, &QPushButton::clicked, &m_controller, &RootController::beginEmptyLibraryImport);
        layout->addWidget(import, 0, Qt::AlignHCenter);
        layout->addStretch();
    }

    m_detail = new QStackedWidget(this);
    m_detail->setObjectName(QStringLiteral("detailColumn"));
    m_detail->addWidget(m_placeholder);
    m_detail->addWidget(m_emptyLibrary);

    auto* split = new QSplitter(this);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    // Starting widths are scaled through ViewStyle::points, and the detail column's stretch factor
    // gives it any extra width.
    split->setSizes({qRound(ViewStyle::points(300)), qRound(ViewStyle::points(880))});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(toolbar);
    layout->addWidget(split, 1);

    connect(&m_viewModel, &AppViewModel::threadsChanged, this, &LibrarySplitStandIn::refresh);
    connect(&m_controller, &RootController::columnVisibilityChanged, this, &LibrarySplitStandIn::refresh);
    refresh();
}

void LibrarySplitStandIn::refresh()
{
    // The list is cleared and filled again on every call, so its cost grows with the number of
    // conversations.
    m_sidebar->clear();
    for (const ThreadSummary& summary : m_viewModel.threads())
        m_sidebar->addItem(summary.title);
    // Any visibility other than all hides the title list.
    m_sidebar->setVisible(m_controller.columnVisibility() == RootColumnVisibility::all);
    m_detail->setCurrentWidget(m_viewModel.threads().isEmpty() ? m_emptyLibrary : m_placeholder);
}
