/*
 * Builds and drives a non-modal dialog that shows an update check while it runs and then its
 * result. The constructor lays out an icon, a headline, a detail line, a busy bar and three
 * buttons, then follows the checker's checkStarted and checkFinished signals. Each of those
 * signals sets the face and brings the one window forward. setChecking and setOutcome both go
 * through present, which stores the face, shows only the widgets that face needs, picks the
 * default button, redraws the icon and fits the height. The release page URL is kept only for an
 * available update and is used by viewReleasePage.
 */
#include "Views/UpdateCheckWindow.h"

#include "Views/Components/StatusColors.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog's width is fixed; present derives the height from the layout at this width.
constexpr int windowWidth = 440;
// The icon label is this square, and updateIcon renders its pixmap at the same size.
constexpr int iconSize = 48;

// Labels start empty because present fills them in. Only mouse selection is enabled, so the text
// can be selected but not edited.
QLabel* makeTextLabel(const QString& objectName, const QFont& font, QWidget* parent)
{
    auto* label = ViewStyle::textLabel(QString(), font, false, parent);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Auto-default is turned off so that focus moving between buttons does not change the default
// button; present chooses it with setDefault instead.
QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

} // namespace

UpdateCheckWindow::UpdateCheckWindow(UpdateFeedChecker& checker, QWidget* parent) : QDialog(parent), m_checker(checker)
{
    setObjectName(QStringLiteral("updateCheckWindow"));
    setWindowTitle(QStringLiteral("Software Update"));
    setModal(false);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("updateCheckIcon"));
    m_icon->setFixedSize(iconSize, iconSize);
    m_headline =
        makeTextLabel(QStringLiteral("updateCheckHeadline"), ViewStyle::font(ViewStyle::TextStyle::Headline), this);
    m_detail = makeTextLabel(QStringLiteral("updateCheckDetail"), ViewStyle::font(ViewStyle::TextStyle::Callout), this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateCheckProgress"));
    // A 0..0 range makes QProgressBar show an indeterminate busy indicator rather than a
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);

    m_cancelButton = makeButton(QStringLiteral("Cancel"), QStringLiteral("updateCheckCancel"), this);
    m_closeButton = makeButton(QStringLiteral("Close"), QStringLiteral("updateCheckClose"), this);
    m_releasePageButton =
        makeButton(QStringLiteral("View Release Page"), QStringLiteral("updateCheckViewReleasePage"), this);
    // Cancel goes through the overridden reject, which also cancels a running check; Close only
    // accepts.
    connect(m_cancelButton, &QPushButton::clicked, this, &UpdateCheckWindow::reject);
    connect(m_closeButton, &QPushButton::clicked, this, &UpdateCheckWindow::accept);
    connect(m_releasePageButton, &QPushButton::clicked, this, &UpdateCheckWindow::viewReleasePage);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(m_headline);
    text->addWidget(m_detail);
    text->addSpacing(4);
    text->addWidget(m_progress);
    text->addStretch();

    auto* content = new QHBoxLayout;
    content->setSpacing(16);
    content->addWidget(m_icon, 0, Qt::AlignTop);
    content->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_releasePageButton);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 16);
    root->setSpacing(18);
    root->addLayout(content);
    root->addLayout(buttons);

    // The same window is reused for every check: each start resets it to the checking face and
    // raises it, even if the user had closed it.
    connect(&m_checker, &UpdateFeedChecker::checkStarted, this, [this] {
        setChecking();
        bringUp();
    });
    connect(&m_checker, &UpdateFeedChecker::checkFinished, this, [this](const UpdateFeedChecker::Outcome& outcome) {
        setOutcome(outcome);
        bringUp();
    });

    // This gives the window a consistent face and size before the checker sends any signal.
    setChecking();
}

void UpdateCheckWindow::setChecking()
{
    // Clears any URL left from an earlier outcome, so the release page button can never open a
    // stale page.
    m_releasePage.clear();
    present(Face::checking, QStringLiteral("Checking for updates…"), QString());
}

void UpdateCheckWindow::setOutcome(const UpdateFeedChecker::Outcome& outcome)
{
    using Kind = UpdateFeedChecker::Outcome::Kind;
    // Only updateAvailable keeps a URL. Every other kind stores an empty QUrl, whose isValid() is
    // false, so viewReleasePage then only closes the window.
    m_releasePage = outcome.kind == Kind::updateAvailable ? outcome.releasePage : QUrl();
    switch (outcome.kind) {
    case Kind::updateAvailable:
        present(Face::updateAvailable, QStringLiteral("A new version of Morrowlark is available."),
                QStringLiteral("Morrowlark %1 is available. You have %2.")
                    .arg(outcome.availableVersion, m_checker.currentVersion()));
        return;
    case Kind::upToDate:
        present(Face::upToDate, QStringLiteral("You’re up to date."),
                QStringLiteral("Morrowlark %1 is the newest version available.").arg(m_checker.currentVersion()));
        return;
    case Kind::failed:
        // Only the malformed failure gets the "couldn't be read" text; any other failure is
        // reported as a connection problem.
        present(Face::failed, QStringLiteral("Couldn’t check for updates."),
                outcome.failure == UpdateFeedChecker::Failure::malformed
                    ? QStringLiteral("The update information couldn’t be read.")
                    : QStringLiteral("Check your internet connection and try again."));
        return;
    }
}

void UpdateCheckWindow::present(Face face, const QString& headline, const QString& detail)
{
    m_face = face;
    m_headline->setText(headline);
    m_detail->setText(detail);
    // The checking face passes an empty detail, so the detail line is hidden while a check runs.
    m_detail->setVisible(!detail.isEmpty());
    m_progress->setVisible(face == Face::checking);
    m_cancelButton->setVisible(face == Face::checking);
    m_closeButton->setVisible(face != Face::checking);
    m_releasePageButton->setVisible(face == Face::updateAvailable);
    // The default button (the one Enter presses) is Cancel while checking, View Release Page for
    // an available update, and Close otherwise.
    QPushButton* primary = face == Face::checking          ? m_cancelButton
                           : face == Face::updateAvailable ? m_releasePageButton
                                                           : m_closeButton;
    // Exactly one of the three buttons ends up as the default.
    for (QPushButton* button : {m_cancelButton, m_closeButton, m_releasePageButton})
        button->setDefault(button == primary);
    updateIcon();
    // Activating the layout first makes totalHeightForWidth count the widgets just shown or
    // hidden. The dialog is then pinned to 440 wide at that height, so each face resizes it and
    // the user cannot.
    layout()->activate();
    setFixedSize(windowWidth, layout()->totalHeightForWidth(windowWidth));
}

void UpdateCheckWindow::bringUp()
{
    // raise and activateWindow bring an already open window to the front and give it focus.
    show();
    raise();
    activateWindow();
}

void UpdateCheckWindow::updateIcon()
{
    const QPalette& colours = palette();
    // Checking and updateAvailable share the accent-tinted arrow; only upToDate and failed change
    // the symbol and tint.
    QString symbol = QStringLiteral("arrow.down.circle.fill");
    QColor tint = ViewStyle::accent(colours);
    if (m_face == Face::upToDate) {
        symbol = QStringLiteral("checkmark.circle.fill");
        tint = StatusColors::green(colours);
    } else if (m_face == Face::failed) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        tint = StatusColors::yellow(colours);
    }
    // Rendering at devicePixelRatioF keeps the icon sharp on high-density screens.
    m_icon->setPixmap(SymbolIcons::pixmap(symbol, iconSize, tint, devicePixelRatioF()));
}

void UpdateCheckWindow::viewReleasePage()
{
    // With no valid URL the window simply closes.
    if (m_releasePage.isValid())
        QDesktopServices::openUrl(m_releasePage);
    accept();
}

void UpdateCheckWindow::reject()
{
    // The checker is cancelled only while a check is running; after an outcome, closing just hides
    // the window.
    if (m_face == Face::checking)
        m_checker.cancel();
    QDialog::reject();
}

void UpdateCheckWindow::changeEvent(QEvent* event)
{
    // Icon tints come from the palette, so a palette change must render the pixmap again.
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
}
