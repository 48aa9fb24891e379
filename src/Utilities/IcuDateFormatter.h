#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>

// One ICU date format (styles, a fixed pattern or a skeleton) that formats in any zone and locale.
// The ICU object is made once per zone and locale and reused, so formatting many dates stays cheap;
// calls from several threads are serialised because ICU formatters are not thread-safe.
class IcuDateFormatter {
public:
    enum class Style { none, shortStyle, medium, longStyle, full };

    static IcuDateFormatter styles(Style dateStyle, Style timeStyle);
    // A fixed ICU pattern such as "LLL yyyy" or "yyyy-MM-dd_HH-mm".
    static IcuDateFormatter pattern(const QString& pattern);
    // A pattern skeleton such as "yMMMd", localised for each locale.
    static IcuDateFormatter skeleton(const QString& skeleton);

    IcuDateFormatter(const IcuDateFormatter& other);
    IcuDateFormatter& operator=(const IcuDateFormatter& other);
    IcuDateFormatter(IcuDateFormatter&&) noexcept;
    IcuDateFormatter& operator=(IcuDateFormatter&&) noexcept;
    ~IcuDateFormatter();

    QString format(const QDateTime& instant, const QTimeZone& zone, const QLocale& locale) const;

private:
    struct State;
    explicit IcuDateFormatter(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
