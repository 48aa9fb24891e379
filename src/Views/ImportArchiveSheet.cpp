/*
 * Builds the import sheet's widgets once and keeps them as a passive view of an ImportSheetModel
 * that exists only while the sheet is open. open creates the model from the host's preferred mode
 * and callbacks, the file panels and a new services object. syncFromModel copies every visibility,
 * text, check and enabled state from the model into the widgets on each changed signal, resize and
 * palette change. Buttons only forward to the model, and each forwarder first checks that a model
 * exists. close detaches the list model and defers the model's deletion, and the destructor
 * deletes a model that is still open.
 */
#include "Views/ImportArchiveSheet.h"

#include "App/AppViewModel.h"
#include "App/MessagesImportSheetServices.h"
#include "App/RootController.h"
#include "Platform/PlatformLinks.h"
#include "Views/AvatarListView.h"
#include "Views/Components/ElidedLabel.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"
#include "Views/ImportSheetChatListModel.h"
#include "Views/ImportSheetRowDelegate.h"
#include "Views/WidgetFilePanels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using TextStyle = ViewStyle::TextStyle;

// A rounded card whose fill follows the palette.
class CardFrame : public QFrame {
public:
    // The fill is a function of the palette, called on every paint, so a card follows palette
    // changes without being told.
    CardFrame(std::function<QColor(const QPalette&)> fill, qreal radius, QWidget* parent = nullptr)
        : QFrame(parent), m_fill(std::move(fill)), m_radius(radius)
    {
    }

protected:
    // Fills only the rounded path and never calls QFrame::paintEvent, so no frame is drawn and the
    // area outside the corners stays transparent.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, m_fill(palette()));
    }

private:
    std::function<QColor(const QPalette&)> m_fill;
    qreal m_radius;
};

// The palette is ignored: the orange tint at 8% alpha is the same in light and dark palettes. Its
// signature matches the fill function CardFrame takes.
QColor orangeTint(const QPalette&)
{
    return ViewStyle::withAlpha(QColor(255, 149, 0), 0.08);
}

// The weight is applied only when it differs from Normal, so by default the style's own weight is
// kept.
QLabel* textLabel(const QString& objectName, const QString& text, TextStyle style, bool wraps = false,
                  QFont::Weight weight = QFont::Normal)
{
    QFont font = ViewStyle::font(style);
    if (weight != QFont::Normal)
        font.setWeight(weight);
    auto* label = ViewStyle::textLabel(text, font, false, nullptr);
    label->setObjectName(objectName);
    label->setWordWrap(wraps);
    return label;
}

// Not auto-default, so focusing a button never makes it the one Return presses; keyPressEvent
// decides what Return does.
QPushButton* button(const QString& objectName, const QString& title)
{
    auto* result = new QPushButton(title);
    result->setObjectName(objectName);
    result->setAutoDefault(false);
    return result;
}

// The layout is installed on owner straight away, with the same padding on all four sides.
QVBoxLayout* column(QWidget* owner, int spacing, int padding)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(padding, padding, padding, padding);
    return layout;
}

// Parentless and without margins; the caller must add it to a layout or set it on a widget.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QProgressBar* activityIndicator(const QString& objectName)
{
    auto* indicator = new QProgressBar;
    indicator->setObjectName(objectName);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator, 40 × 6 in size.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(40, 6);
    return indicator;
}

} // namespace

// Missing panels and a missing services factory are filled with defaults. The factory is only
// called in open, so each opening gets a new services object. build runs before the first
// syncFromModel, which finds no model yet and only repaints.
ImportArchiveSheet::ImportArchiveSheet(AppViewModel& viewModel, ImportArchiveSheetHost host, QWidget* parent,
                                       std::shared_ptr<FilePanels> panels, ServicesFactory services)
    : QWidget(parent), m_viewModel(&viewModel), m_host(std::move(host)), m_panels(std::move(panels)),
      m_servicesFactory(std::move(services))
{
    setObjectName(QStringLiteral("importArchiveSheet"));
    // Without given panels, widget-based panels are made with this sheet as their argument and
    // shared through m_panels.
    if (!m_panels)
        m_panels = std::make_shared<WidgetFilePanels>(this);
    // The default services are built for the user's home directory.
    if (!m_servicesFactory)
        m_servicesFactory = [] { return std::make_shared<MessagesImportSheetServices>(QDir::homePath()); };
    build();
    // When the view model stops showing the import sheet, the model is closed even if this widget
    // stays on screen.
    connect(&viewModel, &AppViewModel::isShowingImportSheetChanged, this, [this] {
        if (!m_viewModel->isShowingImportSheet())
            close();
    });
    syncFromModel();
}

// Adds the root's panel visibility to the view model's. A panel that becomes visible opens the
// model only while this widget is itself visible, and a hidden panel closes it.
ImportArchiveSheet::ImportArchiveSheet(AppViewModel& viewModel, RootController& root, QWidget* parent,
                                       std::shared_ptr<FilePanels> panels, ServicesFactory services)
    : ImportArchiveSheet(viewModel, hostFor(root), parent, std::move(panels), std::move(services))
{
    connect(&root, &RootController::importPanelVisibleChanged, this, [this](bool visible) {
        if (visible && isVisible())
            open();
        else if (!visible)
            close();
    });
}

// Every callback captures a QPointer to the root. Once the root is destroyed, the mode falls back
// to all, authorization resolves to false at once, and completion and close do nothing.
ImportArchiveSheetHost ImportArchiveSheet::hostFor(RootController& root)
{
    QPointer<RootController> guard(&root);
    ImportArchiveSheetHost host;
    host.preferredMode = [guard] { return guard ? guard->importSheetMode() : MessagesImportMode::all; };
    // A run outlives the panel and may outlive the root too; then it is simply not allowed to go on.
    host.callbacks.authorizeImport = [guard] {
        return guard ? guard->authorizeImport() : QtFuture::makeReadyFuture(false);
    };
    host.callbacks.onImportCompleted = [guard](MessagesImportMode mode, const QList<QString>& ids) {
        if (guard)
            guard->handleCompletedImport(mode, ids);
    };
    host.callbacks.onClose = [guard] {
        if (guard)
            guard->closeImportFlow();
    };
    return host;
}

// m_sheet is null when no model is open, and deleting a null pointer does nothing.
ImportArchiveSheet::~ImportArchiveSheet()
{
    // The model refers to the panels, which go with this widget.
    delete m_sheet.data();
}

// Static, so it can be read without an instance; sizeHint returns its ideal size.
SheetOverlay::Geometry ImportArchiveSheet::overlayGeometry()
{
    return {QSize(720, 560), QSize(860, 640), 32};
}

QSize ImportArchiveSheet::sizeHint() const
{
    return overlayGeometry().ideal;
}

// Does nothing while a model exists, so repeated show events and visibility signals never create a
// second model.
void ImportArchiveSheet::open()
{
    if (m_sheet)
        return;
    // Without a host preference the sheet opens in the import-all mode.
    const MessagesImportMode mode = m_host.preferredMode ? m_host.preferredMode() : MessagesImportMode::all;
    // The model gets a new services object from the factory, the panels that m_panels keeps alive,
    // and this sheet as parent. It is connected before the first sync so no change is missed.
    m_sheet = new ImportSheetModel(*m_viewModel, m_servicesFactory(), *m_panels, mode, m_host.callbacks, this);
    connect(m_sheet, &ImportSheetModel::changed, this, &ImportArchiveSheet::syncFromModel);
    m_listModel->setSheet(m_sheet);
    // The list model already has the new sheet here, so if the field held text, clearing it pushes
    // an empty search text into the new model.
    m_searchField->clear();
    syncFromModel();
    // appear is called last, once the widgets already show the new model's state.
    m_sheet->appear();
}

// Does nothing when no model is open.
void ImportArchiveSheet::close()
{
    if (!m_sheet)
        return;
    m_listModel->setSheet(nullptr);
    // m_sheet is cleared before anything else, so every forwarder and every syncFromModel reached
    // from now on sees no model.
    ImportSheetModel* closing = m_sheet;
    m_sheet = nullptr;
    closing->disconnect(this);
    // The deletion is deferred so that a close started from inside one of the model's own signals
    // can return before the model is freed.
    closing->deleteLater();
}

void ImportArchiveSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, for example when a window is
    // minimised or restored; only shows and hides made by the program open or close the model.
    if (!event->spontaneous())
        open();
}

void ImportArchiveSheet::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        close();
}

void ImportArchiveSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    // The background is painted with 20-point rounded corners, and the area outside them is left
    // unpainted.
    painter.fillPath(shape, ViewStyle::windowBackground(palette()));
}

// The full sync runs on every resize; without a model it only repaints.
void ImportArchiveSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The folder line elides its path to the width it gets.
    syncFromModel();
}

void ImportArchiveSheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette changes recolour the labels and buttons, and the sync that follows then redraws the
    // pixmaps that depend on the palette.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

// MARK: building

void ImportArchiveSheet::build()
{
    // The header and the status row stay at the top and the footer with the primary button and the import's
    // status at the bottom; only what lies between them scrolls, so a new message is never out of sight.
    auto* outer = column(this, 12, 24);
    // The header and the status row are added before the scroll area and the footer after it, so
    // only the body between them scrolls.
    outer->addWidget(buildHeader());
    outer->addWidget(buildStatusRow());

    QScrollArea* scroll = ViewStyle::verticalScrollArea(QStringLiteral("importSheetScroll"));
    // With an ignored vertical size hint, the scroll area takes the height the outer layout gives
    // it at stretch 1 instead of asking for its content's full height.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    auto* body = new QWidget;
    // m_body is kept so syncFromModel can move the stretch between the conversation card and the
    // trailing stretch.
    m_body = column(body, 12, 0);
    m_body->addWidget(buildFetchCard());
    m_body->addWidget(buildFullDiskAccessCard());
    // Filled and shown only while the model has a contacts message.
    m_contactsMessage = textLabel(QStringLiteral("contactsMessageLabel"), {}, TextStyle::Subheadline, true);
    m_contactsMessage->setContentsMargins(4, 0, 4, 0);
    m_secondaryLabels.append(m_contactsMessage);
    m_body->addWidget(m_contactsMessage);
    // The conversation card must stay directly before the trailing stretch, because syncFromModel
    // addresses that stretch as the body's last item.
    m_body->addWidget(buildConversationCard());
    // Takes the room the list leaves while no list shows, so the cards keep their own heights.
    m_body->addStretch();
    scroll->setWidget(body);
    // The scroll area makes its widget paint the window colour, which would square the panel's corners.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    outer->addWidget(buildFooter());
    // applyPalette ends with syncFromModel, so build leaves every widget coloured and, once a
    // model exists, filled.
    applyPalette();
}

// The validation card sits in the footer, outside the scroll area, so it stays in view next to the
// primary button.
QWidget* ImportArchiveSheet::buildFooter()
{
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("importSheetFooter"));
    auto* layout = column(footer, 8, 0);
    // The validation card, the progress message and the no-match line all sit above the action
    // row; each is hidden or shown by syncFromModel.
    layout->addWidget(buildValidationCard());
    m_progressMessage =
        textLabel(QStringLiteral("importProgressLabel"), {}, TextStyle::Subheadline, true, QFont::Medium);
    m_progressMessage->setContentsMargins(4, 0, 4, 0);
    m_secondaryLabels.append(m_progressMessage);
    layout->addWidget(m_progressMessage);
    m_noMatch = textLabel(QStringLiteral("noMatchLabel"),
                          QStringLiteral("No conversations found. Try a different name, number, or date."),
                          TextStyle::Subheadline, true);
    m_noMatch->setContentsMargins(4, 0, 4, 0);
    m_secondaryLabels.append(m_noMatch);
    layout->addWidget(m_noMatch);

    // From left to right: Cancel, then the list footer with the counts taking the spare width at
    // stretch 1, then the primary button at the trailing edge.
    auto* actions = row(12);
    auto* cancel = button(QStringLiteral("cancelButton"), QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &ImportArchiveSheet::cancel);
    actions->addWidget(cancel);
    // Hidden together with the list and the primary button whenever the list area is not showing
    // the list.
    m_listFooter = new QWidget;
    m_listFooter->setObjectName(QStringLiteral("listFooter"));
    auto* counts = column(m_listFooter, 2, 0);
    m_selectionSummary =
        textLabel(QStringLiteral("selectionSummaryLabel"), {}, TextStyle::Subheadline, false, QFont::Medium);
    m_secondaryLabels.append(m_selectionSummary);
    counts->addWidget(m_selectionSummary);
    auto* hint = textLabel(QStringLiteral("actionHintLabel"),
                           QStringLiteral("Select one conversation, a few, or the full list."), TextStyle::Subheadline);
    m_secondaryLabels.append(hint);
    counts->addWidget(hint);
    actions->addWidget(m_listFooter, 1);
    actions->addStretch(0);
    m_primaryButton = button(QStringLiteral("primaryButton"), {});
    // The property marks the button as prominent. This button has no symbol entry, so applyPalette
    // colours it separately and syncFromModel sets its icon.
    m_primaryButton->setProperty("prominent", true);
    connect(m_primaryButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->importSelectedMessagesChats();
    });
    actions->addWidget(m_primaryButton, 0, Qt::AlignRight);
    layout->addLayout(actions);
    return footer;
}

QWidget* ImportArchiveSheet::buildHeader()
{
    auto* header = new QWidget;
    auto* layout = column(header, 6, 0);
    layout->addWidget(textLabel(QStringLiteral("importTitle"), QStringLiteral("Add Conversations"), TextStyle::Title2,
                                false, QFont::Bold));
    auto* subtitle = textLabel(QStringLiteral("importSubtitle"),
                               QStringLiteral("Morrowlark reads Messages on this Mac and creates a local library."),
                               TextStyle::Callout);
    m_secondaryLabels.append(subtitle);
    layout->addWidget(subtitle);
    return header;
}

// The folder group sits at index 0 with stretch 1 and the spacer at index 1. syncFromModel gives
// the spacer a stretch of 1 only while no folder line shows, which keeps the controls at the
// trailing edge.
QWidget* ImportArchiveSheet::buildStatusRow()
{
    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("statusRow"));
    auto* layout = row(12);
    status->setLayout(layout);
    auto* folder = row(4);
    m_folderIcon = new QLabel;
    m_folderIcon->setTextFormat(Qt::PlainText);
    m_folderIcon->setObjectName(QStringLiteral("folderLineIcon"));
    folder->addWidget(m_folderIcon);
    // A long path keeps its start and its last folders, which tell the most.
    m_folderLine = new ElidedLabel;
    m_folderLine->setObjectName(QStringLiteral("folderLine"));
    m_folderLine->setFont(ViewStyle::font(TextStyle::Subheadline));
    m_folderLine->setElideMode(Qt::ElideMiddle);
    // A minimum of 40 lets the path shrink almost away before the buttons next to it are squeezed.
    m_folderLine->setMinimumWidth(40);
    m_secondaryLabels.append(m_folderLine);
    folder->addWidget(m_folderLine, 1);
    layout->addLayout(folder, 1);
    // Keeps the controls at the trailing edge while no folder line shows.
    layout->addStretch(0);
    m_statusRow = layout;

    m_useContactsSwitch = new QCheckBox(QStringLiteral("Use contact names"));
    m_useContactsSwitch->setObjectName(QStringLiteral("useContactsNamesSwitch"));
    m_useContactsSwitch->setFont(ViewStyle::font(TextStyle::Subheadline));
    // clicked, unlike toggled, fires only on user action, so the setChecked calls in syncFromModel
    // never echo back into the model.
    connect(m_useContactsSwitch, &QCheckBox::clicked, this, [this](bool on) {
        if (m_sheet)
            m_sheet->setUseContactsNames(on);
    });
    layout->addWidget(m_useContactsSwitch);

    // Its title, visibility, enabled state and icon all come from the model in syncFromModel.
    m_contactsButton = button(QStringLiteral("contactsStatusButton"), {});
    m_contactsButton->setToolTip(
        QStringLiteral("Allow Morrowlark to use local Contacts for friendlier conversation labels"));
    connect(m_contactsButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->requestContactsAccess();
    });
    layout->addWidget(m_contactsButton);

    m_rescanButton = button(QStringLiteral("rescanButton"), QStringLiteral("Scan Again"));
    m_rescanButton->setToolTip(QStringLiteral("Scan Messages on this Mac again"));
    // Each button-and-symbol pair gets its icon in applyPalette, coloured for the current palette.
    m_symbolButtons.append({m_rescanButton, QStringLiteral("arrow.clockwise")});
    connect(m_rescanButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->connectMessagesStore();
    });
    layout->addWidget(m_rescanButton);

    // The tooltips here are fixed, while titles, visibility and enabled state are overwritten by
    // syncFromModel from the model's controls.
    m_folderButton = button(QStringLiteral("chooseFolderButton"), QStringLiteral("Import from a Folder..."));
    m_folderButton->setToolTip(QStringLiteral("Choose a Messages folder without changing Full Disk Access"));
    m_symbolButtons.append({m_folderButton, QStringLiteral("folder")});
    connect(m_folderButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->chooseMessagesStoreManually();
    });
    layout->addWidget(m_folderButton);

    m_forgetButton = button(QStringLiteral("forgetFolderButton"), QStringLiteral("Forget Saved Folder"));
    m_forgetButton->setToolTip(QStringLiteral("Stop using the saved Messages folder bookmark for future imports"));
    m_symbolButtons.append({m_forgetButton, QStringLiteral("xmark.circle")});
    connect(m_forgetButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->forgetSavedMessagesFolderAccess();
    });
    layout->addWidget(m_forgetButton);
    return status;
}

QWidget* ImportArchiveSheet::buildFetchCard()
{
    // The card is tinted with the accent colour at 8% alpha, taken from the palette on each paint.
    m_fetchCard = new CardFrame(
        [](const QPalette& palette) { return ViewStyle::withAlpha(ViewStyle::accent(palette), 0.08); }, 14);
    m_fetchCard->setObjectName(QStringLiteral("fetchCard"));
    auto* layout = column(m_fetchCard, 12, 16);
    QFont title = ViewStyle::font(TextStyle::Title3);
    title.setWeight(QFont::DemiBold);
    auto* heading = textLabel(QStringLiteral("fetchTitle"), QStringLiteral("Messages on This Mac"), TextStyle::Title3);
    heading->setFont(title);
    layout->addWidget(heading);
    auto* text = textLabel(QStringLiteral("fetchText"),
                           QStringLiteral("Morrowlark reads the conversations stored on this Mac. You can import all "
                                          "conversations or choose the Messages folder manually."),
                           TextStyle::Callout, true);
    m_secondaryLabels.append(text);
    layout->addWidget(text);
    auto* buttons = row(10);
    auto* import = button(QStringLiteral("fetchImportButton"), QStringLiteral("Import Conversations"));
    // Kept so keyPressEvent can press it when Return is typed outside a button while this card
    // shows.
    m_fetchImportButton = import;
    import->setFont(ViewStyle::font(TextStyle::Headline));
    import->setDefault(true);
    import->setProperty("prominent", true);
    // Marked prominent, so applyPalette gives it accent colours and an icon in the
    // highlighted-text colour.
    m_symbolButtons.append({import, QStringLiteral("tray.and.arrow.down.fill")});
    connect(import, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->importConversations();
    });
    buttons->addWidget(import);
    auto* folder = button(QStringLiteral("fetchFolderButton"), QStringLiteral("Import from a Folder..."));
    m_symbolButtons.append({folder, QStringLiteral("folder")});
    connect(folder, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->chooseMessagesStoreManually();
    });
    buttons->addWidget(folder);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Shows the same validation message as the validation card, inside this card.
    m_fetchValidation = textLabel(QStringLiteral("fetchValidationLabel"), {}, TextStyle::Subheadline, true);
    m_fetchValidation->setContentsMargins(0, 4, 0, 0);
    m_secondaryLabels.append(m_fetchValidation);
    layout->addWidget(m_fetchValidation);
    return m_fetchCard;
}

QWidget* ImportArchiveSheet::buildFullDiskAccessCard()
{
    // Uses the same fixed orange tint as the validation card.
    m_fullDiskAccessCard = new CardFrame(orangeTint, 12);
    m_fullDiskAccessCard->setObjectName(QStringLiteral("fullDiskAccessCard"));
    auto* layout = column(m_fullDiskAccessCard, 10, 14);
    auto* titleRow = row(6);
    auto* shield = new QLabel;
    shield->setTextFormat(Qt::PlainText);
    shield->setObjectName(QStringLiteral("fullDiskAccessIcon"));
    titleRow->addWidget(shield);
    titleRow->addWidget(textLabel(QStringLiteral("fullDiskAccessTitle"),
                                  QStringLiteral("Morrowlark needs Full Disk Access"), TextStyle::Headline));
    titleRow->addStretch();
    layout->addLayout(titleRow);
    auto* text = textLabel(QStringLiteral("fullDiskAccessText"),
                           QStringLiteral("Morrowlark needs Full Disk Access to read Messages on this Mac "
                                          "automatically. You can also import from a folder without changing this "
                                          "setting."),
                           TextStyle::Callout, true);
    m_secondaryLabels.append(text);
    layout->addWidget(text);
    auto* buttons = row(8);
    auto* settings =
        button(QStringLiteral("fullDiskAccessSettingsButton"), QStringLiteral("Open Full Disk Access Settings"));
    // The icon is registered even though the button may stay hidden, so it is already set if the
    // button shows.
    m_symbolButtons.append({settings, QStringLiteral("arrow.up.forward.square")});
    // This desktop has no such pane; the button stays hidden.
    settings->setVisible(PlatformLinks::canOpenFullDiskAccessSettings());
    // Needs no model: the settings are opened directly through the platform links.
    connect(settings, &QPushButton::clicked, this, [] { PlatformLinks::openFullDiskAccessSettings(); });
    buttons->addWidget(settings);
    // Retry calls the same connect step as Scan Again.
    auto* retry = button(QStringLiteral("fullDiskAccessRetryButton"), QStringLiteral("I've Granted Access — Retry"));
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->connectMessagesStore();
    });
    buttons->addWidget(retry);
    // Enabled from the model's state in syncFromModel, together with the permission block's folder
    // button.
    m_fullDiskAccessFolderButton =
        button(QStringLiteral("fullDiskAccessFolderButton"), QStringLiteral("Import from a Folder..."));
    m_symbolButtons.append({m_fullDiskAccessFolderButton, QStringLiteral("folder")});
    connect(m_fullDiskAccessFolderButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->chooseMessagesStoreManually();
    });
    buttons->addWidget(m_fullDiskAccessFolderButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* hint = textLabel(QStringLiteral("fullDiskAccessHint"),
                           QStringLiteral("Drag Morrowlark from Applications into the Full Disk Access list, switch it "
                                          "on, and come back here — Morrowlark retries the moment the window is "
                                          "active again."),
                           TextStyle::Subheadline, true);
    m_secondaryLabels.append(hint);
    layout->addWidget(hint);
    return m_fullDiskAccessCard;
}

QWidget* ImportArchiveSheet::buildValidationCard()
{
    m_validationCard = new CardFrame(orangeTint, 12);
    m_validationCard->setObjectName(QStringLiteral("validationCard"));
    auto* layout = column(m_validationCard, 8, 12);
    m_validationLabel = textLabel(QStringLiteral("validationLabel"), {}, TextStyle::Callout, true);
    layout->addWidget(m_validationLabel);
    // Shown only while the model offers the manual folder fallback.
    m_manualFallbackHint =
        textLabel(QStringLiteral("manualFallbackHint"),
                  QStringLiteral("If needed, you can choose the Messages folder on this Mac manually and keep going."),
                  TextStyle::Subheadline, true);
    m_secondaryLabels.append(m_manualFallbackHint);
    layout->addWidget(m_manualFallbackHint);
    return m_validationCard;
}

QWidget* ImportArchiveSheet::buildConversationCard()
{
    // The card's fill follows the palette through ViewStyle::controlBackground, which is passed in
    // as the fill function.
    m_conversationCard = new CardFrame(ViewStyle::controlBackground, 16);
    m_conversationCard->setObjectName(QStringLiteral("conversationCard"));
    auto* layout = column(m_conversationCard, 10, 14);

    auto* header = row(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(QStringLiteral("conversationCardTitle"), QStringLiteral("Messages on This Mac"),
                                TextStyle::Headline));
    auto* subtitle = textLabel(QStringLiteral("conversationCardSubtitle"),
                               QStringLiteral("Imported conversations appear in the library."), TextStyle::Callout);
    m_secondaryLabels.append(subtitle);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    // Shown while the model reports card activity.
    m_cardActivity = activityIndicator(QStringLiteral("cardActivity"));
    header->addWidget(m_cardActivity);
    layout->addLayout(header);

    // Shown only for the Full Disk Access notice, and then it replaces the scope block, the
    // selection prompt and the search field.
    m_permissionBlock = new QWidget;
    m_permissionBlock->setObjectName(QStringLiteral("permissionBlock"));
    auto* permission = column(m_permissionBlock, 10, 0);
    permission->addWidget(textLabel(QStringLiteral("permissionTitle"),
                                    QStringLiteral("Grant Full Disk Access above, then retry."), TextStyle::Callout,
                                    false, QFont::DemiBold));
    auto* permissionText =
        textLabel(QStringLiteral("permissionText"),
                  QStringLiteral("Morrowlark needs permission before it can read the Messages database on this Mac. If "
                                 "you keep Messages in another folder, you can choose that folder manually."),
                  TextStyle::Callout, true);
    m_secondaryLabels.append(permissionText);
    permission->addWidget(permissionText);
    auto* permissionButtons = row(8);
    m_permissionFolderButton =
        button(QStringLiteral("permissionFolderButton"), QStringLiteral("Choose Folder Manually"));
    m_symbolButtons.append({m_permissionFolderButton, QStringLiteral("folder")});
    connect(m_permissionFolderButton, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->chooseMessagesStoreManually();
    });
    permissionButtons->addWidget(m_permissionFolderButton);
    permissionButtons->addStretch();
    permission->addLayout(permissionButtons);
    layout->addWidget(m_permissionBlock);

    // The question and its picker share a line, and so do the chosen scope's name and description, so that the
    // list keeps its room in a small window.
    m_scopeBlock = new QWidget;
    // Hidden together with the prompt and the search field while the permission block shows.
    m_scopeBlock->setObjectName(QStringLiteral("scopeBlock"));
    auto* scope = column(m_scopeBlock, 4, 0);
    auto* question = row(10);
    question->addWidget(textLabel(QStringLiteral("scopeQuestion"), QStringLiteral("What would you like to import?"),
                                  TextStyle::Callout, false, QFont::DemiBold));
    auto* segments = row(0);
    // A button group is exclusive by default, so checking one segment unchecks the other;
    // syncFromModel still sets both segments from the model's mode.
    m_scopeGroup = new QButtonGroup(this);
    m_scopeAll = button(QStringLiteral("scopeAllButton"), QStringLiteral("Import All"));
    m_scopeSingle = button(QStringLiteral("scopeSingleButton"), QStringLiteral("Choose Conversations"));
    // Only the first segment carries the group's accessible description.
    m_scopeAll->setAccessibleDescription(QStringLiteral("Import Scope"));
    for (QPushButton* segment : {m_scopeAll, m_scopeSingle}) {
        segment->setCheckable(true);
        m_scopeGroup->addButton(segment);
        segments->addWidget(segment);
    }
    // A click only asks the model to change the mode; the checked segment and its colours follow
    // in syncFromModel.
    connect(m_scopeAll, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->setImportMode(MessagesImportMode::all);
    });
    connect(m_scopeSingle, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->setImportMode(MessagesImportMode::single);
    });
    question->addLayout(segments);
    question->addStretch();
    scope->addLayout(question);
    auto* chosen = row(8);
    m_scopeName = textLabel(QStringLiteral("scopeNameLabel"), {}, TextStyle::Headline);
    chosen->addWidget(m_scopeName);
    m_scopeDescription = textLabel(QStringLiteral("scopeDescriptionLabel"), {}, TextStyle::Subheadline);
    m_secondaryLabels.append(m_scopeDescription);
    chosen->addWidget(m_scopeDescription, 1);
    scope->addLayout(chosen);
    layout->addWidget(m_scopeBlock);

    m_selectionPrompt = textLabel(QStringLiteral("selectionPromptLabel"), {}, TextStyle::Callout, true);
    m_secondaryLabels.append(m_selectionPrompt);
    layout->addWidget(m_selectionPrompt);

    auto* search = row(10);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search by name, number, email, or date"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumHeight(26);
    // The comparison stops text that syncFromModel copies from the model from being pushed back
    // into it, which could otherwise start a loop through the changed signal.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_sheet && m_sheet->messagesSearchText() != text)
            m_sheet->setMessagesSearchText(text);
    });
    search->addWidget(m_searchField, 1);
    // The three selection buttons share one container, so syncFromModel can show or hide them
    // together with the list.
    m_selectionButtons = new QWidget;
    m_selectionButtons->setObjectName(QStringLiteral("selectionButtons"));
    auto* selection = row(10);
    m_selectionButtons->setLayout(selection);
    m_selectShown = button(QStringLiteral("selectShownButton"), QStringLiteral("Select All Shown"));
    m_selectAll = button(QStringLiteral("selectAllButton"), QStringLiteral("Select All"));
    m_clearSelection = button(QStringLiteral("clearSelectionButton"), QStringLiteral("Clear"));
    connect(m_selectShown, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->selectFilteredChats();
    });
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->selectAllChats();
    });
    connect(m_clearSelection, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_sheet->clearSelection();
    });
    for (QPushButton* control : {m_selectShown, m_selectAll, m_clearSelection})
        selection->addWidget(control);
    search->addWidget(m_selectionButtons);
    layout->addLayout(search);

    // Shown only while the model is loading contact names. The stretches on both sides centre the
    // indicator and its text.
    m_loadingNamesRow = new QWidget;
    m_loadingNamesRow->setObjectName(QStringLiteral("loadingNamesRow"));
    auto* loading = row(10);
    m_loadingNamesRow->setLayout(loading);
    loading->addStretch();
    loading->addWidget(activityIndicator(QStringLiteral("loadingNamesActivity")));
    auto* loadingText =
        textLabel(QStringLiteral("loadingNamesLabel"), QStringLiteral("Loading contact names…"), TextStyle::Callout);
    m_secondaryLabels.append(loadingText);
    loading->addWidget(loadingText);
    loading->addStretch();
    layout->addWidget(m_loadingNamesRow);

    // The list takes the card's spare height at stretch 1.
    layout->addWidget(buildList(), 1);

    m_listState = textLabel(QStringLiteral("listStateLabel"), {}, TextStyle::Callout, true);
    m_secondaryLabels.append(m_listState);
    layout->addWidget(m_listState);
    return m_conversationCard;
}

QWidget* ImportArchiveSheet::buildList()
{
    // The list model starts without a sheet; open and close attach and detach it.
    m_listModel = new ImportSheetChatListModel(this);
    auto* list = new AvatarListView;
    m_list = list;
    m_list->setObjectName(QStringLiteral("conversationList"));
    m_list->setModel(m_listModel);
    // The delegate reads rows from the list model and is parented to the list.
    auto* rows = new ImportSheetRowDelegate(*m_listModel, m_list);
    // When the delegate's avatars change, the list's viewport repaints so new avatars appear
    // without any change to the model.
    connect(rows, &ImportSheetRowDelegate::avatarsChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    m_list->setItemDelegate(rows);
    // The view draws its avatars through the delegate's avatar painter.
    list->setAvatarPainter(rows->avatars());
    // Uniform sizes let the view measure one row instead of every row.
    m_list->setUniformItemSizes(true);
    // The view's own selection is off. What is chosen lives in the model and is toggled by chat ID
    // on click or Space.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The rows are reached from the keyboard too: arrows move, Space ticks the row.
    m_list->setFocusPolicy(Qt::StrongFocus);
    // The filter handles Space for the focused list in eventFilter.
    m_list->installEventFilter(this);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Keeping the scroll bar always on keeps the viewport's width constant, so rows never change
    // width as the list grows past one screen.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Two rows at least; the list takes whatever else the sheet leaves.
    m_list->setMinimumHeight(2 * (ImportSheetRowDelegate::rowHeight + 2));
    // A scroll area's preferred height would count as needed room, and push the cards above it out of sight.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_list->setSpacing(1);
    // A transparent viewport lets the conversation card's rounded fill show behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    // The chat ID is read through ChatIDRole as a 64-bit integer and handed to the model, which
    // decides whether the row ends up selected.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (m_sheet)
            m_sheet->toggleSelection(index.data(ImportSheetChatListModel::ChatIDRole).toLongLong());
    });
    return m_list;
}

bool ImportArchiveSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Space with no modifiers is taken.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = m_list->currentIndex();
            if (m_sheet && current.isValid())
                m_sheet->toggleSelection(current.data(ImportSheetChatListModel::ChatIDRole).toLongLong());
            // Space is consumed even with no model or no current row, so the list's own Space
            // handling never runs; other keys and events go on normally.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With a model, cancelling is left to the model; without one, the host's close callback is called
// directly, if one is set.
void ImportArchiveSheet::cancel()
{
    if (m_sheet)
        m_sheet->cancel();
    else if (m_host.callbacks.onClose)
        m_host.callbacks.onClose();
}

void ImportArchiveSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels from anywhere in the sheet.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Only Return and Enter are handled below; every other key goes to the base class.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Return presses the focused button, and elsewhere the fetch card's import while that card shows; typed in
    // the search field it only ends the search, so an import is never one stray key away.
    QWidget* focus = focusWidget();
    if (auto* pressed = qobject_cast<QPushButton*>(focus)) {
        // A disabled focused button takes Return without doing anything and without falling back
        // to the fetch import.
        if (pressed->isEnabled())
            pressed->click();
    } else if (focus != m_searchField && m_fetchCard->isVisible() && m_fetchImportButton->isEnabled()) {
        m_fetchImportButton->click();
    }
    // Return and Enter are accepted in every case, even when nothing was pressed, so they never
    // reach a parent widget.
    event->accept();
}

// MARK: state

void ImportArchiveSheet::applyPalette()
{
    // Recolours every recorded secondary label and symbol button from the sheet's current palette.
    // Prominent buttons get an accent background with text and icon in the highlighted-text
    // colour, and all other buttons get primary-text icons.
    const QPalette base = palette();
    const QColor secondary = ViewStyle::secondaryText(base);
    for (QLabel* label : std::as_const(m_secondaryLabels)) {
        QPalette tinted = label->palette();
        tinted.setColor(QPalette::WindowText, secondary);
        label->setPalette(tinted);
    }
    for (const auto& [control, symbol] : std::as_const(m_symbolButtons)) {
        // The property set in build decides whether the icon is drawn light on accent or in the
        // primary text colour.
        const bool prominent = control->property("prominent").toBool();
        control->setIcon(SymbolIcons::icon(symbol, prominent ? base.color(QPalette::HighlightedText)
                                                             : ViewStyle::primaryText(base)));
        if (prominent) {
            QPalette accent = control->palette();
            accent.setColor(QPalette::Button, ViewStyle::accent(base));
            accent.setColor(QPalette::ButtonText, base.color(QPalette::HighlightedText));
            control->setPalette(accent);
        }
    }
    if (m_searchField) {
        // In the dark the field's frame barely shows on the card, which is the field's own colour.
        QPalette field = base;
        // Only in a dark palette does the field's base colour switch to the window background;
        // otherwise it keeps the sheet's palette.
        if (ViewStyle::isDark(base))
            field.setColor(QPalette::Base, ViewStyle::windowBackground(base));
        m_searchField->setPalette(field);
    }
    // The primary button is not in the symbol list, so its accent colours are set here separately.
    if (m_primaryButton) {
        QPalette accent = m_primaryButton->palette();
        accent.setColor(QPalette::Button, ViewStyle::accent(base));
        accent.setColor(QPalette::ButtonText, base.color(QPalette::HighlightedText));
        m_primaryButton->setPalette(accent);
    }
    if (m_fullDiskAccessCard) {
        // The shield is found by its object name on each call and redrawn in the primary text
        // colour at 15 points.
        if (auto* shield = m_fullDiskAccessCard->findChild<QLabel*>(QStringLiteral("fullDiskAccessIcon")))
            shield->setPixmap(SymbolIcons::pixmap(QStringLiteral("lock.shield"), 15, ViewStyle::primaryText(base),
                                                  devicePixelRatioF()));
    }
    // The model's state is copied again so that pixmaps drawn during the sync, such as the folder
    // icon, take the new colours.
    syncFromModel();
}

void ImportArchiveSheet::syncFromModel()
{
    // The repaint runs before the checks, so the sheet is redrawn even without a model.
    update();
    ImportSheetModel* sheet = m_sheet;
    // The primary button is made last in build, so its existence means every widget used below
    // exists.
    if (!sheet || !m_primaryButton)
        return;
    const QPalette base = palette();

    // Status row.
    const std::optional<ImportSheetModel::Control> folder = sheet->folderLine();
    m_folderLine->setVisible(folder.has_value());
    m_folderIcon->setVisible(folder.has_value());
    // Index 1 is the spacer after the folder group: it takes the spare width only while no folder
    // line shows.
    m_statusRow->setStretch(1, folder ? 0 : 1);
    if (folder) {
        m_folderLine->setText(folder->title);
        m_folderLine->setToolTip(folder->title);
        m_folderIcon->setPixmap(
            SymbolIcons::pixmap(folder->symbol, 13, ViewStyle::secondaryText(base), devicePixelRatioF()));
    }
    // setChecked does not emit clicked, so copying the model's value here does not call back into
    // the model.
    m_useContactsSwitch->setChecked(sheet->useContactsNames());
    m_useContactsSwitch->setEnabled(sheet->isUseContactsSwitchEnabled());
    const ImportSheetModel::Control contacts = sheet->contactsStatusButton();
    m_contactsButton->setVisible(contacts.shown);
    m_contactsButton->setEnabled(contacts.enabled);
    m_contactsButton->setText(contacts.title);
    // A contacts control without a symbol leaves the button's previous icon in place.
    if (!contacts.symbol.isEmpty())
        m_contactsButton->setIcon(SymbolIcons::icon(contacts.symbol, ViewStyle::primaryText(base)));
    // Applies the model's visibility, enabled state and title to a button. The contacts button is
    // handled above because it also has a symbol.
    const auto apply = [](QPushButton* control, const ImportSheetModel::Control& state) {
        control->setVisible(state.shown);
        control->setEnabled(state.enabled);
        control->setText(state.title);
    };
    apply(m_rescanButton, sheet->rescanButton());
    apply(m_folderButton, sheet->folderButton());
    apply(m_forgetButton, sheet->forgetButton());

    // Cards.
    const ImportSheetModel::StatusCard card = sheet->statusCard();
    // At most one of the three cards shows, chosen by the model's status card.
    m_fetchCard->setVisible(card == ImportSheetModel::StatusCard::fetch);
    m_fullDiskAccessCard->setVisible(card == ImportSheetModel::StatusCard::fullDiskAccess);
    m_validationCard->setVisible(card == ImportSheetModel::StatusCard::validation);
    // The same validation message feeds both the fetch card's line and the validation card, so
    // whichever card shows has it.
    m_fetchValidation->setVisible(sheet->validationMessage().has_value());
    m_fetchValidation->setText(sheet->validationMessage().value_or(QString()));
    m_validationLabel->setText(sheet->validationMessage().value_or(QString()));
    m_manualFallbackHint->setVisible(sheet->showsManualMessagesFallback());
    m_fullDiskAccessFolderButton->setEnabled(sheet->isFullDiskAccessFolderButtonEnabled());
    m_contactsMessage->setVisible(sheet->contactsMessage().has_value());
    m_contactsMessage->setText(sheet->contactsMessage().value_or(QString()));
    m_progressMessage->setVisible(sheet->importProgressMessage().has_value());
    m_progressMessage->setText(sheet->importProgressMessage().value_or(QString()));

    // Conversation card.
    m_cardActivity->setVisible(sheet->showsCardActivity());
    // The list area decides which of the permission block, the loading row, the list and the state
    // line the conversation card shows.
    const ImportSheetModel::ListArea area = sheet->listArea();
    const bool permission = area == ImportSheetModel::ListArea::fullDiskAccessNotice;
    m_permissionBlock->setVisible(permission);
    m_permissionFolderButton->setEnabled(sheet->isFullDiskAccessFolderButtonEnabled());
    m_scopeBlock->setVisible(!permission);
    m_selectionPrompt->setVisible(!permission);
    m_searchField->setVisible(!permission);
    // The segments' checks follow the model's mode; anything but single counts as import all.
    const bool single = sheet->importMode() == MessagesImportMode::single;
    m_scopeAll->setChecked(!single);
    m_scopeSingle->setChecked(single);
    // Each segment starts from the sheet's palette, so a segment that is no longer checked loses
    // the accent colours it had before.
    for (QPushButton* segment : {m_scopeAll, m_scopeSingle}) {
        QPalette segmentPalette = base;
        if (segment->isChecked()) {
            segmentPalette.setColor(QPalette::Button, ViewStyle::accent(base));
            segmentPalette.setColor(QPalette::ButtonText, base.color(QPalette::HighlightedText));
        }
        segment->setPalette(segmentPalette);
    }
    m_scopeName->setText(single ? QStringLiteral("Choose Conversations") : QStringLiteral("Import All"));
    m_scopeDescription->setText(single ? QStringLiteral("Select the conversations to add to your library.")
                                       : QStringLiteral("Import all conversations from Messages on this Mac."));
    m_selectionPrompt->setText(sheet->selectionPrompt());
    // The text is set only when it differs, which keeps the user's cursor in place and avoids a
    // needless textChanged.
    if (m_searchField->text() != sheet->messagesSearchText())
        m_searchField->setText(sheet->messagesSearchText());
    m_loadingNamesRow->setVisible(area == ImportSheetModel::ListArea::loadingContactNames);
    const bool listed = area == ImportSheetModel::ListArea::list;
    // The list, the selection buttons, the list footer and the primary button show only while the
    // list area is the list itself.
    for (QWidget* part :
         {static_cast<QWidget*>(m_list), m_selectionButtons, m_listFooter, static_cast<QWidget*>(m_primaryButton)})
        part->setVisible(listed);
    // A shown list takes the height the sheet has left; otherwise the cards keep their own heights.
    m_body->setStretchFactor(m_conversationCard, listed ? 1 : 0);
    // The trailing stretch is the body's last item, so when a list shows, the card gets the spare
    // height, and otherwise the stretch takes it and the cards keep their own heights.
    m_body->setStretch(m_body->count() - 1, listed ? 0 : 1);
    // States that have their own widgets leave the text empty, which hides the state line.
    QString state;
    switch (area) {
    case ImportSheetModel::ListArea::indexing:
        state = QStringLiteral("Indexing conversations…");
        break;
    case ImportSheetModel::ListArea::manualFallback:
        state = QStringLiteral(
            "If Morrowlark needs help finding Messages on this Mac, you can choose the folder manually.");
        break;
    case ImportSheetModel::ListArea::notStarted:
        state = QStringLiteral("Choose Import Conversations above when you are ready.");
        break;
    case ImportSheetModel::ListArea::empty:
        state = QStringLiteral(
            "Messages is available on this Mac, but there aren’t any conversations ready to bring in yet.");
        break;
    case ImportSheetModel::ListArea::fullDiskAccessNotice:
    case ImportSheetModel::ListArea::loadingContactNames:
    case ImportSheetModel::ListArea::list:
        break;
    }
    m_listState->setVisible(!state.isEmpty());
    m_listState->setText(state);

    m_selectionSummary->setText(sheet->selectionSummary());
    m_selectShown->setEnabled(sheet->isSelectFilteredEnabled());
    m_selectAll->setEnabled(sheet->isSelectAllEnabled());
    m_clearSelection->setEnabled(sheet->isClearSelectionEnabled());
    // Shown only when the list is showing but the current search filters out every row.
    m_noMatch->setVisible(listed && sheet->filteredRows().isEmpty());
    m_primaryButton->setText(sheet->primaryButtonTitle());
    m_primaryButton->setIcon(SymbolIcons::icon(sheet->primaryButtonSymbol(), base.color(QPalette::HighlightedText)));
    // The primary button is enabled from the model's own rule, so it can show while disabled.
    m_primaryButton->setEnabled(!sheet->primaryActionDisabled());
}
