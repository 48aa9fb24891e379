#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <compare>
#include <cstdint>
#include <optional>

// A release version of one to four dot-separated decimal numbers; missing parts count as 0, so "1.2" equals
// "1.2.0" and is older than "1.10".
class UpdateVersion {
public:
    // Nothing unless the whole text is 1 to 4 non-empty runs of ASCII digits joined by single dots, each
    // part at most 999999999.
    static std::optional<UpdateVersion> parse(QStringView text);

    // The text as parsed, for display.
    const QString& text() const { return m_text; }

    friend std::strong_ordering operator<=>(const UpdateVersion& left, const UpdateVersion& right)
    {
        return left.m_parts <=> right.m_parts;
    }
    friend bool operator==(const UpdateVersion& left, const UpdateVersion& right)
    {
        return left.m_parts == right.m_parts;
    }

private:
    UpdateVersion(QString text, std::array<std::uint32_t, 4> parts) : m_text(std::move(text)), m_parts(parts) {}

    QString m_text;
    std::array<std::uint32_t, 4> m_parts;
};
