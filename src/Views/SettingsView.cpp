/*
 * Builds the settings page inside a scroll area and wires its controls to the view model, the file
 * revealer and the unlock gate. buildPage creates the controls and stores the switch, delete and
 * support buttons in members, so it must run before the constructor's connections and the initial
 * enabling that use them. Showing the library folder and confirmed deletion both go through
 * m_unlockFirst, and the action handed to it holds a QPointer, so it does nothing if the view or
 * model is gone by the time the unlock finishes. The contacts switch and the delete button follow
 * the model through signals, and the delete confirmation is a non-blocking window-modal box
 * tracked in m_confirmation.
 */
#include "Views/SettingsView.h"

#include "App/AppViewModel.h"
#include "App/RootController.h"
#include "Platform/AppNotifications.h"
#include "Platform/FileRevealer.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The 12-point system font used for body text, the symbol rows and the support button.
QFont small()
{
    return ViewStyle::systemFont(12);
}

// Appends a new vertical layout with the given spacing to the page's layout, which takes ownership
// of it, and returns it so a section's widgets can be added.
QVBoxLayout* section(QVBoxLayout* page, int spacing)
{
    auto* layout = new QVBoxLayout();
    layout->setSpacing(spacing);
    page->addLayout(layout);
    return layout;
}

// A plain horizontal frame line draws with the palette's WindowText colour, so that role is set to
// the separator colour to tint the rule.
void addDivider(QVBoxLayout* page, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette line = divider->palette();
    line.setColor(QPalette::WindowText, ViewStyle::separator(line));
    divider->setPalette(line);
    page->addWidget(divider);
}

// One explanatory row: the named symbol drawn in the palette's accent colour beside a small-font
// label of the content.
QWidget* symbolText(const QString& symbol, const QString& content, QWidget* parent)
{
    return ViewStyle::symbolTextRow(symbol, ViewStyle::accent(parent->palette()),
                                    ViewStyle::textLabel(content, small(), false, parent), parent);
}

} // namespace

SettingsView::SettingsView(AppViewModel& viewModel, FileRevealer& revealer, UnlockGate unlockFirst, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_revealer(revealer), m_unlockFirst(std::move(unlockFirst))
{
    setObjectName(QStringLiteral("settingsView"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With setWidgetResizable on, the page is kept to the viewport's width, so the long labels
    // reflow instead of needing sideways scrolling.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Builds the page first, because the connections and the setEnabled call below use members
    // that only exist once buildPage has created them.
    scroll->setWidget(buildPage());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setMinimumSize(minimumPageWidth, minimumPageHeight);

    connect(&m_viewModel, &AppViewModel::isBusyChanged, this,
            [this] { m_deleteAll->setEnabled(!m_viewModel.isBusy()); });
    // Keeps the switch in step when the setting changes elsewhere; the setChecked call emits
    // toggled, but the handler in buildPage ignores a value equal to the setting, so the change is
    // not applied twice.
    connect(&m_viewModel.settings(), &AppSettings::useContactsNamesChanged, this,
            [this](bool enabled) { m_contactsSwitch->setChecked(enabled); });
    // Sets the starting state, since isBusyChanged only reports later changes.
    m_deleteAll->setEnabled(!m_viewModel.isBusy());
}

QWidget* SettingsView::buildPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(22);

    QVBoxLayout* about = section(layout, 8);
    QFont title = ViewStyle::font(ViewStyle::TextStyle::Title2);
    title.setBold(true);
    about->addWidget(ViewStyle::textLabel(QStringLiteral("About Morrowlark"), title, false, page));
    about->addWidget(ViewStyle::textLabel(
        QStringLiteral("Morrowlark turns the Messages already on your Mac into a simple library you "
                       "can browse, search, and revisit."),
        small(), true, page));
    // Kept in a member so setContactSupportAvailable can enable and disable it later.
    m_contactSupport = new QPushButton(QStringLiteral("Contact Support\u2026"), page);
    m_contactSupport->setObjectName(QStringLiteral("settingsContactSupportButton"));
    m_contactSupport->setFont(small());
    connect(m_contactSupport, &QPushButton::clicked, this, [this] {
        // The form opens in the main window, which comes forward with the keyboard; this window would stay above
        // part of it and keep the keyboard, so it goes first.
        window()->close();
        AppNotifications::instance()->requestContactSupport();
    });
    about->addWidget(m_contactSupport, 0, Qt::AlignLeft);
    addDivider(layout, page);

    const QFont headline = ViewStyle::font(ViewStyle::TextStyle::Headline);
    QVBoxLayout* how = section(layout, 10);
    how->addWidget(ViewStyle::textLabel(QStringLiteral("How Morrowlark Works"), headline, false, page));
    how->addWidget(ViewStyle::textLabel(QStringLiteral("Here is the simple version:"), small(), true, page));
    how->addWidget(symbolText(QStringLiteral("lock.shield"),
                              QStringLiteral("Your library is kept on this Mac unless you choose to share a copy."),
                              page));
    how->addWidget(symbolText(QStringLiteral("person.crop.circle.badge.xmark"),
                              QStringLiteral("You do not need an account to use Morrowlark."), page));
    how->addWidget(symbolText(QStringLiteral("person.text.rectangle"),
                              QStringLiteral("Showing saved contact names is optional. If you leave it off, labels "
                                             "stay as phone numbers and email addresses."),
                              page));
    how->addWidget(symbolText(QStringLiteral("hand.tap"),
                              QStringLiteral("If you export a PDF or send something to iPhone, that happens only "
                                             "when you choose it."),
                              page));
    how->addWidget(
        ViewStyle::textLabel(QStringLiteral("Morrowlark is meant to feel like your own Messages library on Mac, with "
                                            "sharing available only when you want it."),
                             small(), true, page));
    addDivider(layout, page);

    QVBoxLayout* storage = section(layout, 10);
    storage->addWidget(ViewStyle::textLabel(QStringLiteral("Storage"), headline, false, page));
    storage->addWidget(ViewStyle::textLabel(
        QStringLiteral("Your library and saved files are stored in a folder on this Mac."), small(), true, page));
    auto* showFolder = new QPushButton(QStringLiteral("Show Library Folder"), page);
    showFolder->setObjectName(QStringLiteral("settingsShowLibraryFolderButton"));
    // The folder holds every conversation's snapshot, so it is shown only to whoever may open the library.
    connect(showFolder, &QPushButton::clicked, this, [this] {
        // The action captures a QPointer rather than this, so if the view is destroyed while the
        // unlock is pending the reveal is skipped instead of using a dangling pointer.
        m_unlockFirst(RootController::showLibraryReason, [view = QPointer(this)] {
            if (view)
                view->m_revealer.reveal(view->m_viewModel.store()->libraryDirectoryPath());
        });
    });
    storage->addWidget(showFolder, 0, Qt::AlignLeft);
    addDivider(layout, page);

    QVBoxLayout* labels = section(layout, 10);
    labels->addWidget(ViewStyle::textLabel(QStringLiteral("Conversation Labels"), headline, false, page));
    m_contactsSwitch = new QCheckBox(QStringLiteral("Show saved contact names when available"), page);
    m_contactsSwitch->setObjectName(QStringLiteral("settingsContactsSwitch"));
    // The switch gets its state before the toggled connection exists, so this initial setChecked
    // does not call applyContactsNamesSwitch.
    m_contactsSwitch->setChecked(m_viewModel.settings().useContactsNames());
    connect(m_contactsSwitch, &QCheckBox::toggled, this, [this](bool enabled) {
        // Applies only a real change, which both stops the echo from useContactsNamesChanged and
        // avoids re-applying the current value.
        if (enabled != m_viewModel.settings().useContactsNames())
            m_viewModel.applyContactsNamesSwitch(enabled);
    });
    labels->addWidget(m_contactsSwitch);
    labels->addWidget(
        ViewStyle::textLabel(QStringLiteral("When this is on, Morrowlark uses Contacts on this Mac to show saved names "
                                            "where it can. If they are not available, it simply shows phone numbers or "
                                            "email addresses instead."),
                             small(), true, page));
    addDivider(layout, page);

    QVBoxLayout* management = section(layout, 10);
    management->addWidget(ViewStyle::textLabel(QStringLiteral("Library Management"), headline, false, page));
    management->addWidget(ViewStyle::textLabel(
        QStringLiteral("You can remove the conversations currently saved in Morrowlark from this Mac."), small(), true,
        page));
    m_deleteAll = new QPushButton(QStringLiteral("Delete All Imported Conversations"), page);
    m_deleteAll->setObjectName(QStringLiteral("settingsDeleteAllButton"));
    ViewStyle::makeDestructive(m_deleteAll);
    // A click only opens the confirmation; nothing is deleted until the user chooses Delete
    // Everything there.
    connect(m_deleteAll, &QPushButton::clicked, this, &SettingsView::confirmDeleteAll);
    management->addWidget(m_deleteAll, 0, Qt::AlignLeft);
    // The trailing stretch keeps the sections packed at the top when the scroll area is taller
    // than the page.
    layout->addStretch(1);
    return page;
}

void SettingsView::setContactSupportAvailable(bool available)
{
    m_contactSupport->setEnabled(available);
}

void SettingsView::confirmDeleteAll()
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("settingsDeleteAllConfirmation"));
    // The box deletes itself when closed, which is why m_confirmation is a QPointer that then
    // reads null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks only the settings window, not the rest of the application.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete every imported conversation from this Mac?"));
    box->setInformativeText(
        QStringLiteral("This removes the conversations currently saved in Morrowlark from this Mac."));
    QPushButton* confirm = box->addButton(QStringLiteral("Delete Everything"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("settingsDeleteEverythingButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("settingsDeleteCancelButton"));
    // Cancel is the default, so pressing Return in the box does not delete anything.
    box->setDefaultButton(cancel);
    // The box gives its informative text and icon labels the automatic format, whatever setTextFormat says.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Deletion needs both steps: the confirmation click, then a successful unlock; the QPointer to
    // the model skips the call if the model has gone meanwhile.
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_unlockFirst(RootController::deleteAllReason, [model = QPointer(&m_viewModel)] {
            if (model)
                model->deleteAllArchives();
        });
    });
    m_confirmation = box;
    // open() shows the box and returns at once, unlike exec(), so the event loop keeps running and
    // the click is handled by the connection above.
    box->open();
}
