#pragma once

#include "Models/ThreadDetail.h"

#include <QDateTime>
#include <QFrame>
#include <optional>

class QButtonGroup;
class QCalendarWidget;
class QComboBox;
class QPushButton;
class QStackedWidget;

// The small panel under the calendar button: a day from a calendar limited to the conversation's dates, or
// one of its months with their message counts. It hands the choice back and never closes itself.
class DateJumpPopover : public QFrame {
    Q_OBJECT

public:
    enum class Mode { date, month };

    static constexpr int panelWidth = 300;

    explicit DateJumpPopover(QWidget* parent = nullptr);

    // Shows the conversation with the owner's selections; every opening starts in date mode.
    void prepare(const ThreadDetail& thread, const QDateTime& selectedDate, const std::optional<QString>& monthID);
    void showBelow(QWidget* anchor);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

signals:
    void selectedDateChanged(const QDateTime& date);
    void selectedMonthChanged(const QString& monthID);
    void jumpToDateRequested(const QDateTime& date);
    void jumpToMonthRequested(const QString& monthID);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pickDay(QDate day);

    Mode m_mode = Mode::date;
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
    QDateTime m_selectedDate;
    std::optional<QString> m_selectedMonthID;
    QString m_firstMonthID;
    QButtonGroup* m_modes = nullptr;
    QStackedWidget* m_pages = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    QPushButton* m_jumpToDate = nullptr;
    QComboBox* m_months = nullptr;
    QPushButton* m_jumpToMonth = nullptr;
};
