#include "Views/DateJumpPopover.h"

#include "Models/ThreadDateJumpIndex.h"
#include "Utilities/Calendar.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"
#include "Views/ThreadDetailTexts.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPushButton* jumpButton(const QString& text, const QString& objectName, const QPalette& palette)
{
    auto* button = new QPushButton(
        SymbolIcons::icon(QStringLiteral("arrow.down.to.line.compact"), ViewStyle::primaryText(palette)), text);
    button->setObjectName(objectName);
    button->setDefault(true);
    return button;
}

// One segment of the jump-style choice, drawn by hand: the style's own checked look is all but invisible in a
// dark palette, while the chosen segment must read as chosen in either.
class Segment : public QToolButton {
public:
    enum class Edge { leading, trailing };

    Segment(const QString& title, Edge edge) : m_edge(edge)
    {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        return {text.width() + 24, std::max(24, text.height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        constexpr qreal radius = 6;
        // Rounded on the outer side only, so that the two segments join into one control.
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        QPainterPath inner;
        inner.addRect(m_edge == Edge::leading ? box.adjusted(box.width() / 2, 0, 0, 0)
                                              : box.adjusted(0, 0, -box.width() / 2, 0));
        shape = shape.united(inner);
        const bool dark = ViewStyle::isDark(colours);
        const QColor fill = isChecked() ? ViewStyle::accent(colours)
                            : isDown()  ? ViewStyle::withAlpha(ViewStyle::primaryText(colours), 0.12)
                                        : colours.color(QPalette::Button);
        painter.fillPath(shape, fill);
        painter.strokePath(shape, QPen(ViewStyle::withAlpha(ViewStyle::primaryText(colours), dark ? 0.25 : 0.2), 1));
        if (hasFocus()) {
            painter.strokePath(shape, QPen(ViewStyle::withAlpha(ViewStyle::accent(colours), isChecked() ? 1.0 : 0.8),
                                           isChecked() ? 1 : 2));
        }
        painter.setPen(isChecked() ? colours.color(QPalette::HighlightedText) : ViewStyle::primaryText(colours));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    Edge m_edge;
};

} // namespace

DateJumpPopover::DateJumpPopover(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("dateJumpPopover"));
    // The click that closes the popover must not reach the calendar button again and reopen it.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    const QList<std::pair<Mode, QString>> modes{{Mode::date, QStringLiteral("Date")},
                                                {Mode::month, QStringLiteral("Month")}};
    for (const auto& [mode, title] : modes) {
        auto* segment = new Segment(title, mode == Mode::date ? Segment::Edge::leading : Segment::Edge::trailing);
        segment->setObjectName(mode == Mode::date ? QStringLiteral("jumpStyleDate") : QStringLiteral("jumpStyleMonth"));
        m_modes->addButton(segment, int(mode));
        segments->addWidget(segment);
    }
    segments->setObjectName(QStringLiteral("jumpStyle"));
    layout->addLayout(segments);
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { setMode(Mode(id)); });

    m_pages = new QStackedWidget;
    auto* datePage = new QWidget;
    auto* dateLayout = new QVBoxLayout(datePage);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    dateLayout->setSpacing(14);
    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("jumpCalendar"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    dateLayout->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateJumpPopover::pickDay);
    m_jumpToDate = jumpButton(QStringLiteral("Jump to Date"), QStringLiteral("jumpToDate"), palette());
    dateLayout->addWidget(m_jumpToDate, 0, Qt::AlignRight);
    connect(m_jumpToDate, &QPushButton::clicked, this, [this] {
        if (m_calendar->selectedDate() != Calendar::current().date(m_selectedDate))
            pickDay(m_calendar->selectedDate());
        emit jumpToDateRequested(m_selectedDate);
    });
    // Return in the calendar, after it has taken a day typed into it, is the calendar's activation; a double click is
    // one too, and stays a plain choice of the day.
    connect(m_calendar, &QCalendarWidget::activated, m_jumpToDate, &QPushButton::click);
    if (auto* days = m_calendar->findChild<QAbstractItemView*>())
        days->viewport()->installEventFilter(this);
    m_pages->addWidget(datePage);

    auto* monthPage = new QWidget;
    auto* monthLayout = new QVBoxLayout(monthPage);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthLayout->setSpacing(14);
    auto* pickerRow = new QHBoxLayout;
    auto* monthLabel = new QLabel(QStringLiteral("Month"));
    monthLabel->setTextFormat(Qt::PlainText);
    pickerRow->addWidget(monthLabel);
    m_months = new QComboBox;
    m_months->setObjectName(QStringLiteral("jumpMonthPicker"));
    m_months->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pickerRow->addWidget(m_months, 1);
    monthLayout->addLayout(pickerRow);
    connect(m_months, &QComboBox::activated, this, [this](int index) {
        m_selectedMonthID = m_months->itemData(index).toString();
        emit selectedMonthChanged(*m_selectedMonthID);
    });
    m_jumpToMonth = jumpButton(QStringLiteral("Jump to Month"), QStringLiteral("jumpToMonth"), palette());
    monthLayout->addWidget(m_jumpToMonth, 0, Qt::AlignRight);
    monthLayout->addStretch();
    connect(m_jumpToMonth, &QPushButton::clicked, this, [this] {
        const QString month = m_selectedMonthID.value_or(m_firstMonthID);
        if (!month.isEmpty())
            emit jumpToMonthRequested(month);
    });
    m_pages->addWidget(monthPage);
    layout->addWidget(m_pages);
}

void DateJumpPopover::prepare(const ThreadDetail& thread, const QDateTime& selectedDate,
                              const std::optional<QString>& monthID)
{
    const Calendar calendar = Calendar::current();
    const auto [start, end] = ThreadDetailTexts::dateRange(thread, QDateTime::currentDateTimeUtc());
    m_rangeStart = start;
    m_rangeEnd = end;
    m_selectedDate = selectedDate;
    m_selectedMonthID = monthID;
    m_calendar->setDateRange(calendar.date(start), calendar.date(end));
    m_calendar->setSelectedDate(calendar.date(selectedDate));

    const ThreadDateJumpIndex index = thread.dateJumpIndex(calendar);
    m_months->clear();
    for (const ThreadDateJumpBucket& bucket : index.monthBuckets)
        m_months->addItem(ThreadDetailTexts::monthEntryText(bucket), bucket.id);
    m_firstMonthID = index.monthBuckets.isEmpty() ? QString() : index.monthBuckets.constFirst().id;
    const QString shownMonth = monthID.value_or(m_firstMonthID);
    m_months->setCurrentIndex(std::max(0, m_months->findData(shownMonth)));
    m_jumpToMonth->setEnabled(!index.monthBuckets.isEmpty());
    setMode(Mode::date);
}

void DateJumpPopover::setMode(Mode mode)
{
    m_mode = mode;
    m_modes->button(int(mode))->setChecked(true);
    m_pages->setCurrentIndex(mode == Mode::date ? 0 : 1);
    // The hidden page must not hold the panel at its own height.
    for (int page = 0; page < m_pages->count(); ++page)
        m_pages->widget(page)->setSizePolicy(
            page == m_pages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            page == m_pages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Laid out from the panel, never sized to the page's own hint, which would leave the page narrower than the panel
    // at a later opening of the same size, since nothing lays it out again then.
    m_pages->updateGeometry();
    adjustSize();
}

void DateJumpPopover::pickDay(QDate day)
{
    if (!day.isValid())
        return;
    // A picked day stands for its start, kept inside the conversation's range.
    const QDateTime start = Calendar::current().startOfDay(day);
    m_selectedDate = std::clamp(start, m_rangeStart, m_rangeEnd);
    emit selectedDateChanged(m_selectedDate);
}

void DateJumpPopover::keyPressEvent(QKeyEvent* event)
{
    // As in a dialog, Return that no control takes presses the shown page's button.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QFrame::keyPressEvent(event);
        return;
    }
    QPushButton* jump = m_mode == Mode::date ? m_jumpToDate : m_jumpToMonth;
    if (jump->isEnabled())
        jump->click();
}

bool DateJumpPopover::eventFilter(QObject* watched, QEvent* event)
{
    // The one object watched is the calendar's grid of days.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QFrame::eventFilter(watched, event);
}

void DateJumpPopover::showBelow(QWidget* anchor)
{
    // Every opening starts in date mode with the keyboard in the calendar.
    m_calendar->setFocus(Qt::PopupFocusReason);
    adjustSize();
    // The trailing edges line up, as the popover's arrow sits on the button's trailing edge.
    QPoint position = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        position.setX(
            std::clamp(position.x(), available.left(), std::max(available.left(), available.right() - width())));
    }
    move(position);
    show();
    raise();
}

void DateJumpPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}
