/*
 * Builds the contact-support sheet: a form and a thank-you face, only one of them shown at a time.
 * A ContactSupportModel holds the state. Widget edits go into it through setters, and its changed
 * signal drives refresh(), which copies the model's values back into the widgets and sets what is
 * visible and enabled. Delayed steps the model asks for run through a scheduler, with at most one
 * pending at a time. Colours come from the palette and are applied again on every palette change.
 */
#include "Views/ContactSupportView.h"

#include "App/AppViewModel.h"
#include "App/TimerDelayScheduler.h"
#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/StatusColors.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Phase = ContactSupportModel::Phase;
using TextStyle = ViewStyle::TextStyle;

// Logical side of the checkmark. It sets both the label's size and the rendered pixmap's size, so
// the pixmap fills the label.
constexpr int checkmarkSize = 42;
// Minimum height of the message outline, which keeps the editor usable because its Ignored
// vertical policy gives it no height hint.
constexpr int messageMinimumHeight = 110;

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent, const QString& objectName = {})
{
    // Made in the primary colour; applyColours dims the labels that need it later.
    auto* label = ViewStyle::textLabel(text, font, false, parent);
    // A label of the form keeps to one line unless its caller lets it wrap.
    label->setWordWrap(false);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QFont boldFont(TextStyle style)
{
    QFont font = ViewStyle::font(style);
    font.setBold(true);
    return font;
}

QFont monospacedBodyFont()
{
    QFont font = ViewStyle::font(TextStyle::Body);
    // Takes the system fixed-width families but keeps the Body style's size.
    font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    // The style hint and fixed pitch steer font matching toward a monospace face if none of those
    // families is available.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

QVBoxLayout* stack(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The outline of a text field: a rounded rectangle stroked in the separator colour, or in the accent colour
// while the field has the focus, around the control background. Drawn by us so that it shows in dark palettes too.
class RoundedOutline final : public QWidget {
public:
    RoundedOutline(QWidget* field, const QMargins& padding, QWidget* parent) : QWidget(parent), m_field(field)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding);
        layout->addWidget(field);
        // Watches the field's focus events to repaint the outline, since a focus change in the
        // child does not repaint this widget by itself.
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        // The event is passed on, never consumed.
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = m_field->hasFocus();
        // The inset is half the pen width (1 for the 2-pixel focus pen, 0.5 for the 1-pixel pen),
        // so the stroke stays inside the widget.
        const qreal inset = focused ? 1 : 0.5;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
        // Fills with the control background, so the frameless field shows against any window
        // colour.
        painter.fillPath(outline, ViewStyle::controlBackground(palette()));
        painter.setPen(focused ? QPen(ViewStyle::withAlpha(ViewStyle::accent(palette()), 0.8), 2)
                               : QPen(ViewStyle::separator(palette()), 1));
        painter.drawPath(outline);
    }

private:
    QWidget* m_field;
};

} // namespace

// Passes only the app's scheduler; every other dependency keeps its default.
ContactSupportView::ContactSupportView(AppViewModel& viewModel, QWidget* parent)
    : ContactSupportView(Dependencies{.scheduler = viewModel.delayScheduler()}, parent)
{
}

ContactSupportView::ContactSupportView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_scheduler(std::move(dependencies.scheduler))
{
    // A null scheduler is replaced with a timer-based one, so scheduleStep and the destructor can
    // always use it.
    if (!m_scheduler)
        m_scheduler = std::make_shared<TimerDelayScheduler>();
    setObjectName(QStringLiteral("contactSupportView"));
    // The model gets a callback into scheduleStep rather than the scheduler itself, which lets the
    // view cancel the pending step when it is destroyed.
    m_model = std::make_unique<ContactSupportModel>(
        std::move(dependencies.submit), std::move(dependencies.clock),
        [this](std::chrono::milliseconds delay, std::function<void()> step) { scheduleStep(delay, std::move(step)); },
        std::move(dependencies.details), dependencies.configured);

    // Both faces share one layout; refresh shows one and hides the other.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildForm());
    root->addWidget(buildSentFace());
    // The width is fixed, and sizeHint measures the height at this same width.
    setFixedWidth(sheetWidth);

    connect(m_model.get(), &ContactSupportModel::changed, this, &ContactSupportView::refresh);
    connect(m_model.get(), &ContactSupportModel::closeRequested, this, &ContactSupportView::dismissRequested);
    // applyColours sets the starting palettes, and refresh then loads the model's state into the
    // widgets.
    applyColours();
    refresh();
    // Typing starts in the message, the one field every send needs.
    m_message->setFocus(Qt::OtherFocusReason);
}

ContactSupportView::~ContactSupportView()
{
    // The model goes with the view, so a close step still waiting has nothing left to close, and the fields
    // must not write into it while they are torn down.
    m_scheduler->cancel(m_pendingStep);
    m_topic->disconnect(this);
    m_message->disconnect(this);
}

QWidget* ContactSupportView::buildForm()
{
    // m_form must exist before the build helpers run, because each one parents its widgets to it.
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("contactSupportForm"));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(14);

    // The steps run in the order of the form, which is also the order of the keyboard's focus.
    form->addWidget(makeLabel(QStringLiteral("Contact Support"), boldFont(TextStyle::Title2), m_form));
    form->addLayout(buildTopicRow());
    form->addLayout(buildAddressField());
    form->addLayout(buildMessageField(), 1);
    form->addWidget(buildDetailsBox());
    form->addWidget(buildFailureRow());
    form->addLayout(buildButtons());
    return m_form;
}

QLayout* ContactSupportView::buildTopicRow()
{
    m_topic = new QComboBox(m_form);
    m_topic->setObjectName(QStringLiteral("contactSupportTopic"));
    for (const SupportTopic topic : allSupportTopics)
        m_topic->addItem(supportTopicRawValue(topic));
    auto* topicLabel = makeLabel(QStringLiteral("Topic"), ViewStyle::font(TextStyle::Body), m_form);
    topicLabel->setBuddy(m_topic);
    auto* topicRow = new QHBoxLayout;
    topicRow->setSpacing(8);
    topicRow->addWidget(topicLabel);
    topicRow->addWidget(m_topic, 1);
    connect(m_topic, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A negative index, as from an emptied combo box, or one out of range is ignored.
        if (index >= 0 && index < static_cast<int>(allSupportTopics.size()))
            m_model->setTopic(allSupportTopics[static_cast<std::size_t>(index)]);
    });
    return topicRow;
}

QLayout* ContactSupportView::buildAddressField()
{
    // Created without a parent; the RoundedOutline's layout reparents it.
    m_replyEmail = new QLineEdit;
    m_replyEmail->setObjectName(QStringLiteral("contactSupportReplyEmail"));
    m_replyEmail->setPlaceholderText(QStringLiteral("Your email (optional, for a reply)"));
    m_replyEmail->setAccessibleName(m_replyEmail->placeholderText());
    // No native frame, because RoundedOutline draws the border.
    m_replyEmail->setFrame(false);
    m_emailWarning =
        makeLabel(QStringLiteral("That doesn’t look like an email address."), ViewStyle::font(TextStyle::Caption),
                  m_form, QStringLiteral("contactSupportEmailWarning"));
    auto* address = stack(4);
    address->addWidget(new RoundedOutline(m_replyEmail, QMargins(4, 3, 4, 3), m_form));
    address->addWidget(m_emailWarning);
    // Every change goes to the model. When refresh writes the model's text back it is already
    // equal, so refresh skips the write and the update does not loop.
    connect(m_replyEmail, &QLineEdit::textChanged, m_model.get(), &ContactSupportModel::setReplyEmail);
    return address;
}

QLayout* ContactSupportView::buildMessageField()
{
    QFont messageLabelFont = ViewStyle::font(TextStyle::Callout);
    messageLabelFont.setWeight(QFont::Medium);
    auto* messageLabel = makeLabel(QStringLiteral("Message"), messageLabelFont, m_form);
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("contactSupportMessage"));
    m_message->setAccessibleName(QStringLiteral("Message"));
    m_message->setFont(ViewStyle::font(TextStyle::Body));
    m_message->setFrameShape(QFrame::NoFrame);
    // Tab moves the focus instead of inserting a tab character, keeping the form's keyboard order.
    m_message->setTabChangesFocus(true);
    // The editor's own size hint is far taller than the form needs; it grows only when the sheet does.
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    auto* outline = new RoundedOutline(m_message, QMargins(4, 4, 4, 4), m_form);
    outline->setMinimumHeight(messageMinimumHeight);
    messageLabel->setBuddy(m_message);
    auto* messageBlock = stack(4);
    messageBlock->addWidget(messageLabel);
    messageBlock->addWidget(outline, 1);
    // Sends the whole text on each change. refresh writes it back only when the model's text
    // differs, which keeps setPlainText from resetting the cursor on every keystroke.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] { m_model->setMessage(m_message->toPlainText()); });
    return messageBlock;
}

QWidget* ContactSupportView::buildDetailsBox()
{
    auto* details = new QGroupBox(QStringLiteral("Included with your message"), m_form);
    details->setObjectName(QStringLiteral("contactSupportDetails"));
    auto* detailRows = new QVBoxLayout(details);
    // Adds 4 pixels on each side to the group box's default margins.
    detailRows->setContentsMargins(detailRows->contentsMargins() + QMargins(4, 4, 4, 4));
    detailRows->setSpacing(6);
    // One row per detail the model reports. The rows are built once, here.
    for (const SupportTechnicalDetails::Row& row : m_model->technicalDetails().displayRows()) {
        auto* label = makeLabel(row.label, ViewStyle::font(TextStyle::Caption), details);
        auto* value = makeLabel(row.value, monospacedBodyFont(), details);
        // Values can be selected with the mouse for copying; the labels cannot.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Only the labels are kept, so that applyColours can dim them.
        m_detailLabels.append(label);
        auto* line = new QHBoxLayout;
        line->addWidget(label);
        line->addStretch();
        line->addWidget(value);
        detailRows->addLayout(line);
    }
    auto* divider = new QFrame(details);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    detailRows->addWidget(divider);
    m_notice =
        makeLabel(QStringLiteral("Morrowlark will send only the information entered here and the basic technical "
                                 "details shown above. No messages, contacts, attachments, or library content "
                                 "are included."),
                  ViewStyle::font(TextStyle::Caption), details, QStringLiteral("contactSupportNotice"));
    m_notice->setWordWrap(true);
    detailRows->addWidget(m_notice);
    return details;
}

QWidget* ContactSupportView::buildFailureRow()
{
    m_failureRow = new QWidget(m_form);
    m_failureRow->setObjectName(QStringLiteral("contactSupportFailureRow"));
    // Starts empty; refresh fills it with the phase's failure message or the not-configured
    // sentence.
    m_failure = makeLabel(QString(), ViewStyle::font(TextStyle::Caption), m_failureRow,
                          QStringLiteral("contactSupportFailure"));
    m_failure->setWordWrap(true);
    auto* copy = new QPushButton(QStringLiteral("Copy Message"), m_failureRow);
    copy->setObjectName(QStringLiteral("contactSupportCopyMessage"));
    copy->setFont(ViewStyle::font(TextStyle::Caption));
    copy->setAutoDefault(false);
    auto* failureLine = new QHBoxLayout(m_failureRow);
    failureLine->setContentsMargins(0, 0, 0, 0);
    failureLine->setSpacing(8);
    failureLine->addWidget(m_failure, 1);
    failureLine->addWidget(copy, 0, Qt::AlignTop);
    // Copy Message calls the model's copyMessageToPasteboard directly, whatever the phase.
    connect(copy, &QPushButton::clicked, m_model.get(), &ContactSupportModel::copyMessageToPasteboard);
    return m_failureRow;
}

QLayout* ContactSupportView::buildButtons()
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_form);
    cancel->setObjectName(QStringLiteral("contactSupportCancel"));
    cancel->setAutoDefault(false);
    m_spinner = new ActivitySpinner(ActivitySpinner::Size::small, m_form);
    m_spinner->setObjectName(QStringLiteral("contactSupportSpinner"));
    m_send = new QPushButton(m_form);
    m_send->setObjectName(QStringLiteral("contactSupportSend"));
    m_send->setAutoDefault(false);
    // Send is the default button but does not take that role by focus. Return and Enter are also
    // handled in keyPressEvent.
    m_send->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_spinner);
    buttons->addSpacing(6);
    buttons->addWidget(m_send);
    // Cancel only emits dismissRequested; closing the sheet is up to whoever listens.
    connect(cancel, &QPushButton::clicked, this, &ContactSupportView::dismissRequested);
    connect(m_send, &QPushButton::clicked, m_model.get(), &ContactSupportModel::send);
    return buttons;
}

QWidget* ContactSupportView::buildSentFace()
{
    m_sentFace = new QWidget(this);
    m_sentFace->setObjectName(QStringLiteral("contactSupportSentFace"));
    auto* face = new QVBoxLayout(m_sentFace);
    face->setContentsMargins(36, 36, 36, 36);
    face->setSpacing(10);
    // A sheet kept at the form's height shows the thank-you centred in it.
    face->addStretch();

    m_checkmark = new QLabel(m_sentFace);
    m_checkmark->setObjectName(QStringLiteral("contactSupportCheckmark"));
    m_checkmark->setFixedSize(checkmarkSize, checkmarkSize);
    face->addWidget(m_checkmark, 0, Qt::AlignHCenter);
    face->addWidget(makeLabel(QStringLiteral("Message sent"), boldFont(TextStyle::Title3), m_sentFace), 0,
                    Qt::AlignHCenter);
    m_thanks = makeLabel(QStringLiteral("Thank you for helping improve Morrowlark."), ViewStyle::font(TextStyle::Body),
                         m_sentFace);
    face->addWidget(m_thanks, 0, Qt::AlignHCenter);
    face->addSpacing(8);
    m_done = new QPushButton(QStringLiteral("Done"), m_sentFace);
    m_done->setObjectName(QStringLiteral("contactSupportDone"));
    m_done->setAutoDefault(false);
    m_done->setDefault(true);
    face->addWidget(m_done, 0, Qt::AlignHCenter);
    // Together with the stretch above, this centres the content vertically.
    face->addStretch();
    connect(m_done, &QPushButton::clicked, this, &ContactSupportView::dismissRequested);

    return m_sentFace;
}

void ContactSupportView::refresh()
{
    const Phase& phase = m_model->phase();
    const bool sent = phase.kind == Phase::Kind::sent;
    // Checked before the form is hidden, because hiding it moves the focus out and the check would
    // then fail.
    const bool hadFocus = m_form->isAncestorOf(QApplication::focusWidget());
    m_form->setVisible(!sent);
    m_sentFace->setVisible(sent);
    // Focus moves to Done only if it was in the form, so a sheet without focus does not take it.
    if (sent && hadFocus)
        m_done->setFocus();

    const bool editable = m_model->fieldsEditable();
    {
        // Blocked so that setting the combo box from the model does not echo back through
        // currentIndexChanged into setTopic.
        const QSignalBlocker blocker(m_topic);
        m_topic->setCurrentText(supportTopicRawValue(m_model->topic()));
    }
    m_topic->setEnabled(editable);
    // Compared first, so an unchanged value neither resets the cursor nor emits textChanged again.
    if (m_replyEmail->text() != m_model->replyEmail())
        m_replyEmail->setText(m_model->replyEmail());
    if (m_message->toPlainText() != m_model->message())
        m_message->setPlainText(m_model->message());
    // Equal values mean a mismatch: for example, editable is true while the fields are still
    // read-only. Only then are the flags and colours updated.
    if (m_message->isReadOnly() == editable) {
        m_replyEmail->setReadOnly(!editable);
        m_message->setReadOnly(!editable);
        applyFieldColours();
    }

    m_emailWarning->setVisible(m_model->emailLooksInvalid());
    // Without a service the form says so from the start, beside Copy Message, and its Send stays off.
    const bool unavailable = !m_model->isConfigured();
    m_failureRow->setVisible(phase.kind == Phase::Kind::failed || unavailable);
    // The not-configured sentence wins over the phase message. When neither applies, the row is
    // hidden and this text is not seen.
    m_failure->setText(unavailable ? ContactSupportModel::notConfiguredSentence() : phase.message);
    m_spinner->setVisible(phase.kind == Phase::Kind::sending);
    m_send->setText(phase.kind == Phase::Kind::failed ? QStringLiteral("Try Again") : QStringLiteral("Send"));
    // Whether Send is enabled comes from the model alone.
    m_send->setEnabled(m_model->canSend());
    // The height hint changes with the rows shown, so layouts above must ask for it again.
    updateGeometry();
}

void ContactSupportView::applyColours()
{
    const QPalette& colours = palette();
    // Errors show in red and supporting text in the secondary colour. All of it comes from the
    // view's palette, so this runs again on PaletteChange.
    setTextColour(m_emailWarning, StatusColors::red(colours));
    setTextColour(m_failure, StatusColors::red(colours));
    for (QLabel* label : std::as_const(m_detailLabels))
        setTextColour(label, ViewStyle::secondaryText(colours));
    setTextColour(m_notice, ViewStyle::secondaryText(colours));
    setTextColour(m_thanks, ViewStyle::secondaryText(colours));
    applyFieldColours();
    // The checkmark is a pixmap rendered at the current ratio, so it is rendered again here to
    // take the new green.
    m_checkmark->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), checkmarkSize,
                                               StatusColors::green(colours), devicePixelRatioF()));
}

void ContactSupportView::applyFieldColours()
{
    // Read-only fields keep their text but show it dimmed, so that a send in flight reads as locked.
    for (QWidget* field : {static_cast<QWidget*>(m_replyEmail), static_cast<QWidget*>(m_message)}) {
        if (m_model->fieldsEditable())
            field->setPalette(QPalette());
        else
            setTextColour(field, ViewStyle::secondaryText(palette()));
    }
}

void ContactSupportView::scheduleStep(std::chrono::milliseconds delay, std::function<void()> step)
{
    // Cancels any earlier pending step, so only the step asked for last can run.
    m_scheduler->cancel(m_pendingStep);
    m_pendingStep = m_scheduler->start(delay, std::move(step));
}

QSize ContactSupportView::sizeHint() const
{
    // The style's fonts and margins decide the height, so they must be in place before it is measured.
    ensurePolished();
    // Uses the height at the fixed sheet width when the layout's height depends on width, as with
    // wrapped text; otherwise the plain size hint.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth) : layout()->totalSizeHint().height();
    return {sheetWidth, height};
}

QSize ContactSupportView::minimumSizeHint() const
{
    // Same as sizeHint, so layouts never shrink the sheet below its full contents.
    return sizeHint();
}

void ContactSupportView::keyPressEvent(QKeyEvent* event)
{
    const bool sent = m_model->phase().kind == Phase::Kind::sent;
    // Return and Enter call send() directly from the form, whatever the Send button's enabled
    // state, and dismiss from the thank-you face.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (sent)
            emit dismissRequested();
        else
            m_model->send();
        return;
    }
    // Escape dismisses only from the form; on the sent face it goes on to the base class.
    if (event->key() == Qt::Key_Escape && !sent) {
        emit dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContactSupportView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Rebuilds every derived colour when the palette changes, for example on a switch between
    // light and dark.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}
