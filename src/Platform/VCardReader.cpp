#include "Platform/VCardReader.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

namespace {

struct ContentLine {
    QByteArray name;              // upper-case, without its group
    QList<QByteArray> parameters; // raw "KEY=VALUE" or bare "VALUE", as written
    QByteArrayView value;         // into the logical line, which outlives the content line
};

bool isFoldWhitespace(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView stripCarriageReturn(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// Physical lines of the input, without their line ends.
class LineCursor {
public:
    explicit LineCursor(QByteArrayView bytes) : m_bytes(bytes)
    {
        if (m_bytes.startsWith("\xEF\xBB\xBF"))
            m_position = 3;
    }

    bool atEnd() const { return m_position >= m_bytes.size(); }

    QByteArrayView peek() { return stripCarriageReturn(m_bytes.sliced(m_position, lineEnd() - m_position)); }

    void advance()
    {
        const qsizetype end = lineEnd();
        m_position = end < m_bytes.size() ? end + 1 : m_bytes.size();
    }

private:
    qsizetype lineEnd()
    {
        if (m_endOfLineAt != m_position) {
            const qsizetype newline = m_bytes.indexOf('\n', m_position);
            m_end = newline < 0 ? m_bytes.size() : newline;
            m_endOfLineAt = m_position;
        }
        return m_end;
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    qsizetype m_endOfLineAt = -1;
    qsizetype m_end = 0;
};

// Splits at every separator that is not inside double quotes.
QList<QByteArrayView> splitOutsideQuotes(QByteArrayView text, char separator)
{
    QList<QByteArrayView> pieces;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted) {
            pieces.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.sliced(start));
    return pieces;
}

qsizetype colonOutsideQuotes(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

bool hasParameter(const ContentLine& line, QByteArrayView key, QByteArrayView value)
{
    for (const QByteArray& parameter : line.parameters) {
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            if (parameter.trimmed().compare(value, Qt::CaseInsensitive) == 0)
                return true;
            continue;
        }
        if (parameter.first(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        for (QByteArrayView option : splitOutsideQuotes(QByteArrayView(parameter).sliced(equals + 1), ',')) {
            QByteArrayView trimmed = option.trimmed();
            if (trimmed.size() >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"'))
                trimmed = trimmed.sliced(1, trimmed.size() - 2);
            if (trimmed.compare(value, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

bool isQuotedPrintable(const ContentLine& line)
{
    return hasParameter(line, "ENCODING", "QUOTED-PRINTABLE");
}

bool isBase64(const ContentLine& line)
{
    return hasParameter(line, "ENCODING", "B") || hasParameter(line, "ENCODING", "BASE64");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Quoted-printable with soft breaks already joined; a broken escape is kept as written.
QByteArray decodeQuotedPrintable(QByteArrayView text)
{
    QByteArray decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.append(text[i]);
        }
    }
    return decoded;
}

// A PHOTO value as read: its bytes, or why there are none.
struct Photo {
    enum class Status { absent, read, unreadable, oversized };
    Status status = Status::absent;
    QByteArray bytes;
};

// Standard base64; white space anywhere is skipped and padding may be left out. Photos are most of a
// contacts folder's bytes, so this is a table decoder rather than Qt's general one. It stops once the output passes
// maximumBytes, so that a huge value costs no more than that.
Photo decodeBase64(QByteArrayView text, qsizetype maximumBytes)
{
    enum : signed char { invalid = -1, space = -2, padding = -3 };
    static constexpr auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(invalid);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        for (const char c : {' ', '\t', '\r', '\n'})
            values[static_cast<unsigned char>(c)] = space;
        values['='] = padding;
        return values;
    }();

    // Room for one group beyond the cap, so that passing it is seen before anything is written out of bounds.
    QByteArray decoded(std::min(text.size() / 4 * 3, maximumBytes) + 3, Qt::Uninitialized);
    const char* const start = decoded.constData();
    char* out = decoded.data();
    quint32 accumulator = 0;
    int pending = 0;
    bool padded = false;
    for (const char c : text) {
        const signed char value = table[static_cast<unsigned char>(c)];
        if (value == space)
            continue;
        if (value == padding) {
            padded = true;
            continue;
        }
        if (value == invalid || padded)
            return {Photo::Status::unreadable, {}};
        accumulator = accumulator << 6 | quint32(value);
        if (++pending == 4) {
            *out++ = char(accumulator >> 16);
            *out++ = char(accumulator >> 8);
            *out++ = char(accumulator);
            accumulator = 0;
            pending = 0;
            if (out - start > maximumBytes)
                return {Photo::Status::oversized, {}};
        }
    }
    if (pending == 1)
        return {Photo::Status::unreadable, {}};
    if (pending == 2)
        *out++ = char(accumulator >> 4);
    if (pending == 3) {
        *out++ = char(accumulator >> 10);
        *out++ = char(accumulator >> 2);
    }
    if (out - start > maximumBytes)
        return {Photo::Status::oversized, {}};
    decoded.truncate(out - start);
    return {Photo::Status::read, decoded};
}

QString decodeText(const ContentLine& line, QByteArrayView raw)
{
    const QByteArray bytes = isQuotedPrintable(line) ? decodeQuotedPrintable(raw) : raw.toByteArray();
    if (hasParameter(line, "CHARSET", "ISO-8859-1") || hasParameter(line, "CHARSET", "WINDOWS-1252") ||
        hasParameter(line, "CHARSET", "LATIN1"))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

// Splits a structured value at separators that are not escaped with a backslash.
QList<QByteArrayView> splitUnescaped(QByteArrayView value, char separator)
{
    QList<QByteArrayView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == separator) {
            pieces.append(value.sliced(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(value.sliced(start));
    return pieces;
}

QString unescapeText(const QString& text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            result.append(c);
            continue;
        }
        const QChar next = text[++i];
        result.append(next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next);
    }
    return result;
}

QString textValue(const ContentLine& line, QByteArrayView raw)
{
    return unescapeText(decodeText(line, raw));
}

// A list value (N components hold lists separated by commas) read as one text with spaces between its items.
QString listValue(const ContentLine& line, QByteArrayView raw)
{
    QStringList items;
    for (QByteArrayView item : splitUnescaped(raw, ',')) {
        const QString text = textValue(line, item).trimmed();
        if (!text.isEmpty())
            items.append(text);
    }
    return items.join(QLatin1Char(' '));
}

// An inline photo: base64 by its encoding, or a data URI. Other URIs are never fetched.
Photo photoValue(const ContentLine& line)
{
    constexpr qsizetype maximumBytes = VCardReader::maximumPhotoBytes;
    if (isBase64(line))
        return decodeBase64(line.value, maximumBytes);
    const QByteArrayView value = line.value.trimmed();
    if (!value.startsWith("data:") && !value.startsWith("DATA:"))
        return {};
    const qsizetype comma = value.indexOf(',');
    if (comma < 0)
        return {Photo::Status::unreadable, {}};
    const QByteArrayView header = value.sliced(5, comma - 5);
    const QByteArrayView payload = value.sliced(comma + 1);
    if (header.endsWith(";base64") || header.endsWith(";BASE64"))
        return decodeBase64(payload, maximumBytes);
    // Every byte takes one to three characters of the payload.
    if (payload.size() > 3 * maximumBytes)
        return {Photo::Status::oversized, {}};
    QByteArray decoded = QByteArray::fromPercentEncoding(payload.toByteArray());
    if (decoded.size() > maximumBytes)
        return {Photo::Status::oversized, {}};
    return {Photo::Status::read, decoded};
}

QString phoneValue(const ContentLine& line)
{
    QString text = textValue(line, line.value).trimmed();
    if (text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        text = text.sliced(4).trimmed();
    return text;
}

std::optional<ContentLine> parseContentLine(QByteArrayView text)
{
    const qsizetype colon = colonOutsideQuotes(text);
    if (colon <= 0)
        return std::nullopt;
    const QList<QByteArrayView> head = splitOutsideQuotes(text.first(colon), ';');
    QByteArrayView name = head.first().trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.sliced(dot + 1);
    if (name.isEmpty())
        return std::nullopt;
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    ContentLine line;
    line.name = name.toByteArray().toUpper();
    for (qsizetype i = 1; i < head.size(); ++i)
        line.parameters.append(head[i].toByteArray());
    line.value = text.sliced(colon + 1);
    return line;
}

// Builds one card from its content lines; cards are kept only once their END line arrives.
class CardBuilder {
public:
    CardBuilder(const QString& sourceName, int position) : m_sourceName(sourceName), m_position(position) {}

    void add(const ContentLine& line, QList<QString>& problems)
    {
        const QByteArray& name = line.name;
        if (name == "UID") {
            if (m_uid.isEmpty())
                m_uid = textValue(line, line.value).trimmed();
        } else if (name == "FN") {
            if (m_contact.formattedName.isEmpty())
                m_contact.formattedName = textValue(line, line.value).trimmed();
        } else if (name == "N") {
            if (!m_hasName)
                readName(line);
        } else if (name == "NICKNAME") {
            if (m_contact.nickname.isEmpty())
                m_contact.nickname = firstListItem(line);
        } else if (name == "ORG") {
            if (m_contact.organizationName.isEmpty())
                m_contact.organizationName = textValue(line, splitUnescaped(line.value, ';').first()).trimmed();
        } else if (name == "TEL") {
            if (const QString number = phoneValue(line); !number.isEmpty())
                m_contact.phoneNumbers.append(number);
        } else if (name == "EMAIL") {
            if (const QString address = textValue(line, line.value).trimmed(); !address.isEmpty())
                m_contact.emailAddresses.append(address);
        } else if (name == "PHOTO") {
            readPhoto(line, problems);
        }
    }

    VCardContact finish()
    {
        m_contact.identifier = m_uid.isEmpty() ? m_sourceName + QLatin1Char('#') + QString::number(m_position) : m_uid;
        return m_contact;
    }

    QString where() const { return m_sourceName + QStringLiteral(", card ") + QString::number(m_position); }

private:
    void readName(const ContentLine& line)
    {
        m_hasName = true;
        const QList<QByteArrayView> parts = splitUnescaped(line.value, ';');
        QString* const fields[] = {&m_contact.familyName, &m_contact.givenName, &m_contact.additionalNames,
                                   &m_contact.honorificPrefixes, &m_contact.honorificSuffixes};
        for (qsizetype i = 0; i < parts.size() && i < qsizetype(std::size(fields)); ++i)
            *fields[i] = listValue(line, parts[i]);
    }

    static QString firstListItem(const ContentLine& line)
    {
        for (QByteArrayView item : splitUnescaped(line.value, ',')) {
            const QString text = textValue(line, item).trimmed();
            if (!text.isEmpty())
                return text;
        }
        return {};
    }

    void readPhoto(const ContentLine& line, QList<QString>& problems)
    {
        if (!m_contact.imageData.isEmpty())
            return;
        Photo photo = photoValue(line);
        switch (photo.status) {
        case Photo::Status::absent:
            break;
        case Photo::Status::read:
            m_contact.imageData = std::move(photo.bytes);
            break;
        case Photo::Status::unreadable:
            problems.append(QStringLiteral("Dropped an unreadable photo in ") + where());
            break;
        case Photo::Status::oversized:
            problems.append(QStringLiteral("Dropped a photo larger than a contact photo can be in ") + where());
            break;
        }
    }

    QString m_sourceName;
    int m_position;
    QString m_uid;
    bool m_hasName = false;
    VCardContact m_contact;
};

// Joins the continuation lines of one logical line: folded lines, and the soft line breaks of
// quoted-printable values, which older writers leave unfolded.
QByteArray nextLogicalLine(LineCursor& cursor)
{
    QByteArray logical = cursor.peek().toByteArray();
    cursor.advance();
    // Writers put the parameters on the first physical line, so that line alone tells the encoding.
    const qsizetype colon = colonOutsideQuotes(logical);
    const bool quotedPrintable = colon > 0 && logical.first(colon).toUpper().contains("QUOTED-PRINTABLE");
    while (!cursor.atEnd()) {
        const QByteArrayView next = cursor.peek();
        // A soft break keeps the next line whole, leading white space included.
        if (quotedPrintable && logical.endsWith('=')) {
            logical.chop(1);
            logical.append(next);
        } else if (!next.isEmpty() && isFoldWhitespace(next.front())) {
            logical.append(next.sliced(1));
        } else {
            break;
        }
        cursor.advance();
    }
    return logical;
}

} // namespace

VCardReader::Result VCardReader::read(QByteArrayView bytes, const QString& sourceName)
{
    Result result;
    LineCursor cursor(bytes);
    std::optional<CardBuilder> card;
    bool cardIsBroken = false;
    int position = 0;

    const auto skipCard = [&](const QString& reason) {
        result.problems.append(QStringLiteral("Skipped a malformed vCard in ") + card->where() + QStringLiteral(": ") +
                               reason);
        card.reset();
    };

    while (!cursor.atEnd()) {
        const QByteArray logical = nextLogicalLine(cursor);
        if (QByteArrayView(logical).trimmed().isEmpty())
            continue;
        const std::optional<ContentLine> line = parseContentLine(logical);
        const bool isBegin =
            line && line->name == "BEGIN" && line->value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
        const bool isEnd =
            line && line->name == "END" && line->value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
        if (isBegin) {
            if (card)
                skipCard(QStringLiteral("it has no END line"));
            card.emplace(sourceName, ++position);
            cardIsBroken = false;
        } else if (!card) {
            continue; // text between cards carries nothing
        } else if (isEnd) {
            if (cardIsBroken)
                skipCard(QStringLiteral("a line is not a property"));
            else {
                result.contacts.append(card->finish());
                card.reset();
            }
        } else if (!line) {
            cardIsBroken = true;
        } else {
            card->add(*line, result.problems);
        }
    }
    if (card)
        skipCard(QStringLiteral("it has no END line"));
    return result;
}
