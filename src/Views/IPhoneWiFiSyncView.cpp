/*
 * Lays out a fixed-width window of six stacked panels, one per server state kind (stopped sharing
 * the waiting panel), above a divider and a bottom bar with one close button. The constructor
 * builds every panel up front, and showState then runs on each stateChanged signal: it reads the
 * server's current state and report, fills the matching panel's labels and switches the stack to
 * that panel. Symbol labels and secondary text labels are recorded as they are made, so
 * refreshColours can redraw them at every palette change. Escape and the close button only call
 * onClose; Return in the failed state and Try Again restart the server.
 */
#include "Views/IPhoneWiFiSyncView.h"

#include "Views/Components/IPhoneAppQRView.h"
#include "Views/Components/MorrowlarkAppLinks.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

using Kind = MorrowlarkWiFiSyncServer::State::Kind;
using TextStyle = ViewStyle::TextStyle;

// The width left for panel content once the constructor's 40-point side margins are taken off: 480
// − 80 = 400. Eliding in showState measures against it.
constexpr int panelWidth = IPhoneWiFiSyncView::windowWidth - 2 * 40;
// Both determinate progress bars get this fixed width, narrower than the 400-point panel, and are
// centred in it.
constexpr int barWidth = 300;

// A size in points of the system font, relative to the application font that stands for 13 points.
QFont systemFont(qreal points, QFont::Weight weight)
{
    QFont font = ViewStyle::font(TextStyle::Body);
    // The body font is scaled by points/13, so with a 13-point body font 56 stays 56, while with a
    // 15-point body font 56 becomes 15 × 56 / 13 ≈ 64.6 points.
    font.setPointSizeF(font.pointSizeF() * points / 13.0);
    font.setWeight(weight);
    return font;
}

// Keeps the style's size and family and changes only the weight.
QFont styleFont(TextStyle style, QFont::Weight weight)
{
    QFont font = ViewStyle::font(style);
    font.setWeight(weight);
    return font;
}

// The text laid out in lines of the width; when it needs more than maxLines, the last one ends in an ellipsis.
QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // Every line is laid out at the full width. Once maxLines − 1 lines are collected, the rest of
    // the text from the next line's start is elided to one line of that width, and the loop stops.
    // With maxLines 2 and a text that would need three lines, the result is the first line
    // followed by the remainder cut short with an ellipsis. With maxLines 1 the whole text is
    // elided from its start, and a text that fits comes back line by line unchanged.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimmed so the space the layout leaves at a wrap point does not show at the end of a
        // line.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    // endLayout has to pair with beginLayout even when the loop left early through the break.
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The pairing code on its rounded plate.
class CodePlate : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The plate is painted first and that painter is ended before QLabel paints the text, because
    // a widget allows only one active painter at a time. The 6% window-text fill stays faint in
    // both light and dark palettes.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(palette().color(QPalette::WindowText), 0.06));
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Creates a parentless panel and hands its layout back through the reference. This leading stretch
// and the trailing one that finish adds centre the content vertically. Each make…Panel calls panel
// first and finish last.
QWidget* panel(const char* objectName, QVBoxLayout*& layout)
{
    auto* widget = new QWidget;
    widget->setObjectName(QLatin1String(objectName));
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addStretch(1);
    return widget;
}

// The matching trailing stretch for panel; without it the content would sink to the bottom of the
// stack.
void finish(QVBoxLayout* layout)
{
    layout->addStretch(1);
}

} // namespace

// m_server is a QPointer, so once the server object is destroyed, showState, tryAgain and the
// Return handling do nothing instead of touching it.
IPhoneWiFiSyncView::IPhoneWiFiSyncView(MorrowlarkWiFiSyncServer& server, std::function<void()> onClose,
                                       DownloadCode downloadCode, QWidget* parent)
    : QWidget(parent), m_server(&server), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("iPhoneWiFiSyncView"));
    // The width is fixed because panelWidth and the elision in showState assume exactly
    // windowWidth.
    setFixedWidth(windowWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Strong focus lets the view itself receive Escape and Return in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* area = new QWidget;
    auto* areaLayout = new QVBoxLayout(area);
    // The tallest panel would otherwise touch the divider.
    areaLayout->setContentsMargins(40, 36, 40, 18);
    // showState selects panels by widget, not by index, so the order they are added in does not
    // matter to it.
    m_panels = new QStackedWidget;
    m_panels->addWidget(m_waitingPanel = makeWaitingPanel(downloadCode));
    m_panels->addWidget(m_pairingPanel = makePairingPanel());
    m_panels->addWidget(m_preparingPanel = makePreparingPanel());
    m_panels->addWidget(m_sendingPanel = makeSendingPanel());
    m_panels->addWidget(m_finishedPanel = makeFinishedPanel());
    m_panels->addWidget(m_failedPanel = makeFailedPanel());
    areaLayout->addWidget(m_panels);
    root->addWidget(area, 1);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("wifiSyncDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    m_closeButton = new QPushButton;
    m_closeButton->setObjectName(QStringLiteral("wifiSyncCloseButton"));
    // Not auto-default, so Close never becomes the button Return presses; Return is handled in
    // keyPressEvent instead.
    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    bar->addWidget(m_closeButton);
    root->addLayout(bar);

    // Connected before the first showState, so every later state change redraws the panels from
    // the server's state at that moment.
    connect(&server, &MorrowlarkWiFiSyncServer::stateChanged, this, &IPhoneWiFiSyncView::showState);
    // Runs once before anything shows, because changeEvent repeats it only on later palette
    // changes; until it runs, the symbol labels have no pixmap.
    refreshColours();
    showState();
}

// Wraps the QR generator so that a null image becomes nullopt, which makeWaitingPanel treats as
// having no code to show.
IPhoneWiFiSyncView::DownloadCode IPhoneWiFiSyncView::DownloadCode::companionApp()
{
    DownloadCode code;
    code.qrImage = [](const QString& text, int scale) -> std::optional<QImage> {
        QImage image = IPhoneAppQRView::qrImage(text, scale);
        if (image.isNull())
            return std::nullopt;
        return image;
    };
    code.link = MorrowlarkAppLinks::iPhoneAppURL();
    return code;
}

QSize IPhoneWiFiSyncView::sizeHint() const
{
    // The layout's own minimum undercounts wrapped lines, so the height is measured at the window's width, after
    // the style has set the fonts. The stack counts every panel, so the window keeps its size from state to state;
    // the waiting panel with its download code is taller than the window the send was designed for.
    ensurePolished();
    // For example, if the panels need 470 points at a width of 480, the hint is 480 × 470; if they
    // need 400, the window's own 440 is kept.
    return {windowWidth, std::max(windowHeight, heightForWidth(windowWidth))};
}

// Using the full hint as the minimum stops any layout from squeezing the view below what its
// tallest panel needs.
QSize IPhoneWiFiSyncView::minimumSizeHint() const
{
    return sizeHint();
}

// The text is split at grapheme boundaries, so a letter with a combining mark or a
// multi-code-point emoji stays one piece; "A7B" becomes "A 7 B". An empty text has no boundary
// after its start and gives an empty string.
QString IPhoneWiFiSyncView::spacedOut(const QString& text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters.join(QLatin1Char(' '));
}

// The singular text is used only for exactly 1; zero and every other count take the plural form
// with the number filled in.
QString IPhoneWiFiSyncView::finishedTitle(int count)
{
    return count == 1 ? tr("Sent 1 conversation to your iPhone. 🎉")
                      : tr("Sent %1 conversations to your iPhone. 🎉").arg(count);
}

// Zero and negative counts give an empty string, and showState also hides the line in those cases.
QString IPhoneWiFiSyncView::skippedLine(int skipped)
{
    if (skipped <= 0)
        return QString();
    return skipped == 1 ? tr("1 conversation couldn't be prepared and wasn't sent.")
                        : tr("%1 conversations couldn't be prepared and weren't sent.").arg(skipped);
}

// Only creates and records the label; the pixmap is drawn later in refreshColours. The fixed
// height leaves 4 points above and below a symbol of the given size, for example 52 for a 44-point
// symbol.
QLabel* IPhoneWiFiSyncView::symbol(const QString& name, int size, Tint tint)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("wifiSyncSymbol"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(size + 8);
    m_symbols.append({label, name, size, tint});
    return label;
}

// style is an int that is cast to TextStyle, so callers pass int(TextStyle::…). Labels marked
// secondary are added to m_secondaryLabels for refreshColours.
QLabel* IPhoneWiFiSyncView::text(const QString& content, int style, bool secondary, const char* objectName)
{
    // The view recolours its secondary labels at every palette change, so none takes a fixed colour here.
    auto* label = ViewStyle::textLabel(content, ViewStyle::font(static_cast<TextStyle>(style)), false, nullptr);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (objectName)
        label->setObjectName(QLatin1String(objectName));
    if (secondary)
        m_secondaryLabels.append(label);
    return label;
}

// This panel serves both the waiting state and the stopped state. Its download code is built once,
// here, at the device pixel ratio the view has during construction.
QWidget* IPhoneWiFiSyncView::makeWaitingPanel(const DownloadCode& downloadCode)
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = panel("wifiSyncWaitingPanel", layout);
    layout->addWidget(symbol(QStringLiteral("wifi"), 44, Tint::accent));
    QLabel* title = text(tr("Send to iPhone over Wi-Fi"), int(TextStyle::Title2), false);
    title->setFont(styleFont(TextStyle::Title2, QFont::DemiBold));
    layout->addWidget(title);
    layout->addWidget(text(tr("On your iPhone, open Morrowlark and tap “Get conversations from my Mac”. This Mac will "
                              "appear on the phone."),
                           int(TextStyle::Body), true));

    auto* waitingRow = new QHBoxLayout;
    waitingRow->setSpacing(8);
    waitingRow->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("wifiSyncWaitingSpinner"));
    // A range of 0 to 0 turns the bar into an indeterminate busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    waitingRow->addWidget(spinner, 0, Qt::AlignVCenter);
    QLabel* waiting = text(tr("Waiting for your iPhone…"), int(TextStyle::Callout), true);
    // With word wrap off, the label asks for exactly its text's width, so the row's two stretches
    // centre the spinner and the text as one group.
    waiting->setWordWrap(false);
    waitingRow->addWidget(waiting, 0, Qt::AlignVCenter);
    waitingRow->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(waitingRow);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("wifiSyncWaitingDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    // A line has no width of its own to offer, and a centred widget gets only what it offers.
    divider->setFixedWidth(std::min(260, panelWidth));
    layout->addSpacing(6);
    layout->addWidget(divider, 0, Qt::AlignHCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    QLabel* question = text(tr("No Morrowlark on the iPhone yet?"), int(TextStyle::Callout), false);
    question->setFont(styleFont(TextStyle::Callout, QFont::Medium));
    column->addWidget(question);
    std::optional<QImage> image;
    // Both a generator and a valid link are needed. Without either one, or when the generator
    // gives nothing or a null image, only the caption below is shown.
    if (downloadCode.qrImage && downloadCode.link.isValid())
        image = downloadCode.qrImage(downloadCode.link.toString(QUrl::FullyEncoded), 8);
    if (image && !image->isNull()) {
        // Drawn without smoothing on white, with rounded corners, so the modules stay crisp for the camera.
        const qreal ratio = devicePixelRatioF();
        // The pixmap holds ratio times as many device pixels. At a ratio of 2 it is 192 × 192
        // pixels but lays out as 96 × 96, so the code is drawn into 96 points whatever size the
        // generator returned at scale 8.
        QPixmap plate(QSize(96, 96) * ratio);
        plate.setDevicePixelRatio(ratio);
        plate.fill(Qt::transparent);
        QPainter painter(&plate);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 96, 96), 6, 6);
        // The clip is set before the white fill and the image, so both are cut to the 6-point
        // rounded corners and the corners outside stay transparent.
        painter.setClipPath(clip);
        painter.fillRect(QRectF(0, 0, 96, 96), Qt::white);
        painter.drawImage(QRectF(0, 0, 96, 96), *image);
        painter.end();
        auto* code = new QLabel;
        code->setObjectName(QStringLiteral("wifiSyncQRCode"));
        code->setPixmap(plate);
        code->setFixedSize(96, 96);
        column->addWidget(code, 0, Qt::AlignHCenter);
    }
    column->addWidget(text(tr("Point the iPhone's camera here to download it."), int(TextStyle::Caption), true));
    layout->addLayout(column);
    finish(layout);
    return widget;
}

QWidget* IPhoneWiFiSyncView::makePairingPanel()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = panel("wifiSyncPairingPanel", layout);
    layout->addWidget(symbol(QStringLiteral("iphone.radiowaves.left.and.right"), 40, Tint::accent));
    // The title starts empty; showState fills it with the device name on each pairing state.
    m_deviceTitle = text(QString(), int(TextStyle::Title3), false, "wifiSyncDeviceTitle");
    m_deviceTitle->setFont(styleFont(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(m_deviceTitle);
    m_code = new CodePlate;
    m_code->setObjectName(QStringLiteral("wifiSyncCode"));
    m_code->setTextFormat(Qt::PlainText);
    // Starting from 56 points scaled by systemFont, the monospace hint and fixed pitch give every
    // character of the code the same width.
    QFont codeFont = systemFont(56, QFont::Bold);
    codeFont.setStyleHint(QFont::Monospace);
    codeFont.setFixedPitch(true);
    m_code->setFont(codeFont);
    // The margins make the label larger than its text, and CodePlate fills its whole rect, margins
    // included, so these margins set the plate's padding around the code.
    m_code->setContentsMargins(28, 12, 28, 12);
    m_code->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_code, 0, Qt::AlignHCenter);
    layout->addWidget(text(tr("Type this code on your iPhone."), int(TextStyle::Body), true));
    finish(layout);
    return widget;
}

QWidget* IPhoneWiFiSyncView::makePreparingPanel()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = panel("wifiSyncPreparingPanel", layout);
    layout->addWidget(symbol(QStringLiteral("shippingbox"), 40, Tint::accent));
    QLabel* title = text(tr("Getting your conversations ready"), int(TextStyle::Title3), false);
    title->setFont(styleFont(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(title);
    // The panel holds both an indeterminate spinner and a measured bar. showState shows exactly
    // one of them, depending on whether the report has a total yet.
    m_preparingSpinner = new QProgressBar;
    m_preparingSpinner->setObjectName(QStringLiteral("wifiSyncPreparingSpinner"));
    m_preparingSpinner->setRange(0, 0);
    m_preparingSpinner->setTextVisible(false);
    m_preparingSpinner->setFixedSize(48, 8);
    layout->addWidget(m_preparingSpinner, 0, Qt::AlignHCenter);
    m_preparingBar = new QProgressBar;
    m_preparingBar->setObjectName(QStringLiteral("wifiSyncPreparingBar"));
    m_preparingBar->setTextVisible(false);
    m_preparingBar->setFixedWidth(barWidth);
    m_preparingBar->setFixedHeight(8);
    layout->addWidget(m_preparingBar, 0, Qt::AlignHCenter);
    m_preparingCount = text(QString(), int(TextStyle::Callout), true, "wifiSyncPreparingCount");
    layout->addWidget(m_preparingCount);
    layout->addWidget(
        text(tr("Big libraries take a few minutes. Keep this window open — sending starts automatically."),
             int(TextStyle::Callout), true));
    finish(layout);
    return widget;
}

QWidget* IPhoneWiFiSyncView::makeSendingPanel()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = panel("wifiSyncSendingPanel", layout);
    layout->addWidget(symbol(QStringLiteral("iphone.and.arrow.forward"), 40, Tint::accent));
    QLabel* title = text(tr("Sending your conversations"), int(TextStyle::Title3), false);
    title->setFont(styleFont(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(title);
    m_sendingBar = new QProgressBar;
    m_sendingBar->setObjectName(QStringLiteral("wifiSyncSendingBar"));
    m_sendingBar->setTextVisible(false);
    m_sendingBar->setFixedWidth(barWidth);
    m_sendingBar->setFixedHeight(8);
    layout->addWidget(m_sendingBar, 0, Qt::AlignHCenter);
    m_sendingLine = text(QString(), int(TextStyle::Callout), true, "wifiSyncSendingLine");
    // Word wrap is off because elidedToLines already puts in its own line breaks at panelWidth;
    // wrapping again could split those lines a second time.
    m_sendingLine->setWordWrap(false);
    layout->addWidget(m_sendingLine);
    finish(layout);
    return widget;
}

QWidget* IPhoneWiFiSyncView::makeFinishedPanel()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = panel("wifiSyncFinishedPanel", layout);
    layout->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), 48, Tint::green));
    m_finishedTitle = text(QString(), int(TextStyle::Title3), false, "wifiSyncFinishedTitle");
    m_finishedTitle->setFont(styleFont(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(m_finishedTitle);
    // Hidden by showState whenever nothing was skipped.
    m_skippedLine = text(QString(), int(TextStyle::Callout), true, "wifiSyncSkippedLine");
    layout->addWidget(m_skippedLine);
    layout->addWidget(
        text(tr("You can close this window. Your conversations are now on your iPhone."), int(TextStyle::Body), true));
    finish(layout);
    return widget;
}

QWidget* IPhoneWiFiSyncView::makeFailedPanel()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = panel("wifiSyncFailedPanel", layout);
    layout->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 44, Tint::yellow));
    QLabel* title = text(tr("Something went wrong"), int(TextStyle::Title3), false);
    title->setFont(styleFont(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(title);
    m_failureMessage = text(QString(), int(TextStyle::Body), true, "wifiSyncFailureMessage");
    layout->addWidget(m_failureMessage);
    m_tryAgain = new QPushButton(tr("Try Again"));
    m_tryAgain->setObjectName(QStringLiteral("wifiSyncTryAgainButton"));
    // The default button of the failed panel; keyPressEvent also maps Return to a retry in the
    // failed state.
    m_tryAgain->setDefault(true);
    connect(m_tryAgain, &QPushButton::clicked, this, &IPhoneWiFiSyncView::tryAgain);
    layout->addSpacing(4);
    layout->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    finish(layout);
    return widget;
}

// The state is read from the server on every call rather than kept, so repeated or merged signals
// simply redraw from the latest report. Panels that are not shown keep whatever text they last
// had.
void IPhoneWiFiSyncView::showState()
{
    if (!m_server)
        return;
    const MorrowlarkWiFiSyncServer::State& state = m_server->state();
    const WiFiSyncEvent& report = state.report;
    switch (state.kind) {
    case Kind::waitingForPhone:
    case Kind::stopped:
        m_panels->setCurrentWidget(m_waitingPanel);
        break;
    case Kind::pairing: {
        const QFontMetrics metrics(m_deviceTitle->font());
        const QString frame = tr("“%1” wants to connect");
        // The device name is elided to the room left once the frame's own text, with an empty
        // name, is measured. For example, with 400 points of panel and a frame measuring 150, the
        // name may take 250 points, so the whole title fits on one line.
        const int room = panelWidth - metrics.horizontalAdvance(frame.arg(QString()));
        m_deviceTitle->setText(frame.arg(metrics.elidedText(report.deviceName, Qt::ElideRight, room)));
        // Each character of the code gets a space after it, to make the code easier to read and
        // type.
        m_code->setText(spacedOut(report.code));
        m_panels->setCurrentWidget(m_pairingPanel);
        break;
    }
    case Kind::preparing: {
        // A total of zero or less means the count is not known yet, so the spinner shows and the
        // bar and count are hidden.
        const bool counted = report.total > 0;
        m_preparingSpinner->setVisible(!counted);
        m_preparingBar->setVisible(counted);
        m_preparingCount->setVisible(counted);
        if (counted) {
            m_preparingBar->setRange(0, report.total);
            // done is clamped into 0..total so a report that runs ahead cannot push the bar past
            // its end; the text below still shows the raw numbers.
            m_preparingBar->setValue(qBound(0, report.done, report.total));
            m_preparingCount->setText(tr("Preparing %1 of %2…").arg(report.done).arg(report.total));
        }
        m_panels->setCurrentWidget(m_preparingPanel);
        break;
    }
    case Kind::sending: {
        // The total is raised to at least 1, so a report of 0 gives the bar a range of 0..1 rather
        // than 0..0, which a progress bar would draw as busy. The line below still prints the
        // report's own total.
        const int total = qMax(report.total, 1);
        m_sendingBar->setRange(0, total);
        m_sendingBar->setValue(qBound(0, report.sent, total));
        const QString line = tr("Sending %1 of %2 — %3…").arg(report.sent).arg(report.total).arg(report.currentTitle);
        // Elided to two lines of the panel's width, because a long conversation title could
        // otherwise grow the panel and the window.
        m_sendingLine->setText(elidedToLines(line, m_sendingLine->font(), panelWidth, 2));
        m_panels->setCurrentWidget(m_sendingPanel);
        break;
    }
    case Kind::finished:
        m_finishedTitle->setText(finishedTitle(report.count));
        m_skippedLine->setText(skippedLine(report.skipped));
        // Shown only when at least one conversation was skipped, so an empty line takes no space
        // in the layout.
        m_skippedLine->setVisible(report.skipped > 0);
        m_panels->setCurrentWidget(m_finishedPanel);
        break;
    case Kind::failed:
        m_failureMessage->setText(report.message);
        m_panels->setCurrentWidget(m_failedPanel);
        break;
    }
    // Updated for every state, including the ones that return early from no case, so the label
    // always matches the current state.
    m_closeButton->setText(state.isUnderWay() ? tr("Cancel") : tr("Close"));
}

// Stops before starting so a failed server begins again from scratch. The panels then follow
// whatever stateChanged signals the server emits.
void IPhoneWiFiSyncView::tryAgain()
{
    if (!m_server)
        return;
    m_server->stop();
    m_server->start();
}

// Escape goes to onClose in every state. Return or Enter retries only while the server has failed,
// and every other key goes on to the base class.
void IPhoneWiFiSyncView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_onClose)
            m_onClose();
        return;
    }
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && m_server && m_server->state().kind == Kind::failed) {
        tryAgain();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The base class handles the event first. Only palette changes redraw the symbols and secondary
// labels.
void IPhoneWiFiSyncView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
}

// Green and yellow are fixed colours, and only the accent tint follows the palette. Each secondary
// label keeps its own palette with only WindowText replaced, so its other colour roles stay as
// they were.
void IPhoneWiFiSyncView::refreshColours()
{
    const QPalette colours = palette();
    for (const Symbol& entry : std::as_const(m_symbols)) {
        QColor tint = ViewStyle::accent(colours);
        if (entry.tint == Tint::green)
            tint = QColor(52, 199, 89);
        else if (entry.tint == Tint::yellow)
            tint = QColor(255, 204, 0);
        entry.label->setPixmap(SymbolIcons::pixmap(entry.name, entry.size, tint, devicePixelRatioF()));
    }
    for (QLabel* label : std::as_const(m_secondaryLabels)) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, ViewStyle::secondaryText(colours));
        label->setPalette(secondary);
    }
}
