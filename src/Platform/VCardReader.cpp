#include "Platform/VCardReader.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

using Limits = VCardReader::Limits;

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
            m_end = findNewline();
            m_endOfLineAt = m_position;
        }
        return m_end;
    }

    // Most lines are short, where a plain loop beats the set-up of a library search; a long one goes to the search.
    qsizetype findNewline() const
    {
        const qsizetype shortLine = std::min(m_bytes.size(), m_position + 128);
        for (qsizetype i = m_position; i < shortLine; ++i) {
            if (m_bytes[i] == '\n')
                return i;
        }
        const qsizetype newline = m_bytes.indexOf('\n', shortLine);
        return newline < 0 ? m_bytes.size() : newline;
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    qsizetype m_endOfLineAt = -1;
    qsizetype m_end = 0;
};

// The pieces of a text between separators, taken one at a time, so that a reader walks only as far as the pieces it
// needs. A separator does not count inside double quotes (parameters) or after a backslash (values).
class Pieces {
public:
    enum class Quoting { doubleQuotes, backslash };

    Pieces(QByteArrayView text, char separator, Quoting quoting)
        : m_text(text), m_separator(separator), m_quoting(quoting)
    {
    }

    bool atEnd() const { return m_done; }

    // The next piece; the text's end gives the last one. Only while !atEnd().
    QByteArrayView next()
    {
        bool quoted = false;
        for (qsizetype i = m_start; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (m_quoting == Quoting::backslash && c == '\\') {
                ++i;
            } else if (m_quoting == Quoting::doubleQuotes && c == '"') {
                quoted = !quoted;
            } else if (c == m_separator && !quoted) {
                const QByteArrayView piece = m_text.sliced(m_start, i - m_start);
                m_start = i + 1;
                return piece;
            }
        }
        m_done = true;
        return m_text.sliced(m_start);
    }

private:
    QByteArrayView m_text;
    char m_separator;
    Quoting m_quoting;
    qsizetype m_start = 0;
    bool m_done = false;
};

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

// An ASCII comparison of a text with an upper-case word, inline: every line of a card is compared with several
// property names.
bool equalsIgnoringCase(QByteArrayView text, QByteArrayView upperCaseWord)
{
    if (text.size() != upperCaseWord.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != upperCaseWord[i])
            return false;
    }
    return true;
}

bool containsIgnoringCase(QByteArrayView text, QByteArrayView upperCaseWord)
{
    const char first = upperCaseWord.front();
    for (qsizetype i = 0; i + upperCaseWord.size() <= text.size(); ++i) {
        const char c = text[i];
        if ((c == first || c == first - 'A' + 'a') &&
            equalsIgnoringCase(text.sliced(i, upperCaseWord.size()), upperCaseWord))
            return true;
    }
    return false;
}

// How a line's value is written, as its parameters say; decided once for the whole line.
struct ValueForm {
    bool quotedPrintable = false;
    bool base64 = false;
    bool latin1 = false;

    // One value of an ENCODING or CHARSET parameter, or a bare parameter, which may name either.
    void note(QByteArrayView value, bool encoding, bool charset)
    {
        const auto is = [value](const char* name) { return equalsIgnoringCase(value, name); };
        if (encoding && is("QUOTED-PRINTABLE"))
            quotedPrintable = true;
        if (encoding && (is("B") || is("BASE64")))
            base64 = true;
        if (charset && (is("ISO-8859-1") || is("WINDOWS-1252") || is("LATIN1")))
            latin1 = true;
    }

    // A parameter as written: "KEY=VALUE,VALUE" or a bare "VALUE".
    void read(QByteArrayView parameter)
    {
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            note(parameter.trimmed(), true, true);
            return;
        }
        const QByteArrayView key = parameter.first(equals).trimmed();
        const bool encoding = equalsIgnoringCase(key, "ENCODING");
        const bool charset = equalsIgnoringCase(key, "CHARSET");
        if (!encoding && !charset)
            return;
        Pieces options(parameter.sliced(equals + 1), ',', Pieces::Quoting::doubleQuotes);
        while (!options.atEnd()) {
            QByteArrayView option = options.next().trimmed();
            if (option.size() >= 2 && option.startsWith('"') && option.endsWith('"'))
                option = option.sliced(1, option.size() - 2);
            note(option, encoding, charset);
        }
    }
};

struct ContentLine {
    QByteArrayView name; // without its group, as written
    ValueForm form;
    bool hasTooManyParameters = false;
    QByteArrayView value; // into the logical line, which outlives the content line

    bool is(const char* property) const { return equalsIgnoringCase(name, property); }
};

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

QString decodeText(const ValueForm& form, QByteArrayView raw)
{
    if (form.quotedPrintable) {
        const QByteArray bytes = decodeQuotedPrintable(raw);
        return form.latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    }
    return form.latin1 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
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

QString textValue(const ValueForm& form, QByteArrayView raw)
{
    return unescapeText(decodeText(form, raw));
}

// A list value (N components hold lists separated by commas) read as one text with spaces between its items.
QString listValue(const ValueForm& form, QByteArrayView raw)
{
    QString joined;
    Pieces items(raw, ',', Pieces::Quoting::backslash);
    while (!items.atEnd()) {
        const QString text = textValue(form, items.next()).trimmed();
        if (text.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += QLatin1Char(' ');
        joined += text;
    }
    return joined;
}

// Whether a list value holds more items than the limit, its components and their comma-separated items together;
// looks only as far as the limit.
bool hasMoreItemsThan(QByteArrayView value, qsizetype limit)
{
    qsizetype items = 1;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;
        else if ((value[i] == ';' || value[i] == ',') && ++items > limit)
            return true;
    }
    return items > limit;
}

// An inline photo: base64 by its encoding, or a data URI. Other URIs are never fetched.
Photo photoValue(const ContentLine& line)
{
    constexpr qsizetype maximumBytes = VCardReader::maximumPhotoBytes;
    if (line.form.base64)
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
    QString text = textValue(line.form, line.value).trimmed();
    if (text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        text = text.sliced(4).trimmed();
    return text;
}

// A property name as written before the parameters: trimmed, its group (if any) dropped up to the last dot, and
// otherwise of letters, digits and hyphens only.
std::optional<QByteArrayView> propertyName(QByteArrayView written)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!written.isEmpty() && isSpace(written.front()))
        written = written.sliced(1);
    while (!written.isEmpty() && isSpace(written.back()))
        written.chop(1);
    for (qsizetype i = written.size() - 1; i >= 0; --i) {
        const char c = written[i];
        if (c == '.') {
            written = written.sliced(i + 1);
            break;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    if (written.isEmpty())
        return std::nullopt;
    return written;
}

// One walk over the head: the name, then each parameter, up to the first colon outside double quotes. It stops at
// the parameter limit: a line past it is skipped whatever the rest holds.
std::optional<ContentLine> parseContentLine(QByteArrayView text, qsizetype maximumParameters,
                                            qsizetype& parametersExamined)
{
    ContentLine line;
    bool quoted = false;
    qsizetype start = 0;
    qsizetype parameters = -1; // the head's first piece is the name
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (c != ';' && c != ':'))
            continue;
        const QByteArrayView piece = text.sliced(start, i - start);
        if (parameters < 0) {
            const std::optional<QByteArrayView> name = propertyName(piece);
            if (!name)
                return std::nullopt;
            line.name = *name;
        } else if (parameters == maximumParameters) {
            line.hasTooManyParameters = true;
            return line;
        } else {
            ++parametersExamined;
            line.form.read(piece);
        }
        ++parameters;
        if (c == ':') {
            line.value = text.sliced(i + 1);
            return line;
        }
        start = i + 1;
    }
    return std::nullopt;
}

// The read's problem lines up to the limit; past it they are only counted, and their texts never made.
class ProblemLog {
public:
    ProblemLog(VCardReader::Result& result, qsizetype limit) : m_result(result), m_limit(limit) {}

    void add(const char* lead, const QString& sourceName, qsizetype position, const char* tail)
    {
        if (m_result.problems.size() >= m_limit) {
            ++m_result.unreportedProblems;
            return;
        }
        m_result.problems.append(QString(QLatin1String(lead)) + sourceName + QStringLiteral(", card ") +
                                 QString::number(position) + QLatin1String(tail));
    }

private:
    VCardReader::Result& m_result;
    qsizetype m_limit;
};

// A decoded value's spare room would be held beside it uncounted: a value whose room passes a quarter of it is
// squeezed, while a name with an accent or two is not copied for so little.
template <typename Value> void squeezeRoomy(Value& value)
{
    if (value.capacity() - value.size() > value.size() / 4)
        value.squeeze();
}

// Builds one card from its content lines; cards are kept only once their END line arrives.
class CardBuilder {
public:
    CardBuilder(const QString& sourceName, qsizetype position, const Limits& limits, ProblemLog& problems)
        : m_sourceName(sourceName), m_position(position), m_limits(limits), m_problems(problems)
    {
    }

    // Counts one line of the card; false once the card holds more than it may, after which no line is read.
    bool countLine() { return ++m_lines <= m_limits.cardProperties; }
    bool isOverfull() const { return m_lines > m_limits.cardProperties; }
    // Lines whose value the card keeps.
    qsizetype keptProperties() const { return m_keptProperties; }
    // Characters of the text values kept so far; once finished, the identifier's too.
    qsizetype textCharacters() const { return m_textCharacters; }

    void report(const char* lead, const char* tail = "") { m_problems.add(lead, m_sourceName, m_position, tail); }

    void skipLine() { report("Skipped a line in ", ": it holds more than a vCard line may"); }

    // truncated: the line was longer than the reader keeps, which only a photo's may be.
    void add(const ContentLine& line, bool truncated)
    {
        const qsizetype charactersBefore = m_textCharacters;
        const bool hadPhoto = !m_contact.imageData.isEmpty();
        addValue(line, truncated);
        if (m_textCharacters > charactersBefore || (!hadPhoto && !m_contact.imageData.isEmpty()))
            ++m_keptProperties;
    }

    VCardContact finish()
    {
        m_contact.identifier =
            m_uid.isEmpty() ? kept(m_sourceName + QLatin1Char('#') + QString::number(m_position)) : m_uid;
        return m_contact;
    }

private:
    void addValue(const ContentLine& line, bool truncated)
    {
        if (line.is("UID")) {
            if (m_uid.isEmpty())
                m_uid = kept(textValue(line.form, line.value).trimmed());
        } else if (line.is("FN")) {
            if (m_contact.formattedName.isEmpty())
                m_contact.formattedName = kept(textValue(line.form, line.value).trimmed());
        } else if (line.is("N")) {
            if (!m_hasName && readsAsList(line))
                readName(line);
        } else if (line.is("NICKNAME")) {
            if (m_contact.nickname.isEmpty() && readsAsList(line))
                m_contact.nickname = kept(firstListItem(line));
        } else if (line.is("ORG")) {
            if (m_contact.organizationName.isEmpty() && readsAsList(line)) {
                Pieces units(line.value, ';', Pieces::Quoting::backslash);
                m_contact.organizationName = kept(textValue(line.form, units.next()).trimmed());
            }
        } else if (line.is("TEL")) {
            if (QString number = phoneValue(line); !number.isEmpty())
                m_contact.phoneNumbers.append(kept(std::move(number)));
        } else if (line.is("EMAIL")) {
            if (QString address = textValue(line.form, line.value).trimmed(); !address.isEmpty())
                m_contact.emailAddresses.append(kept(std::move(address)));
        } else if (line.is("PHOTO")) {
            readPhoto(line, truncated);
        }
    }

    // A text value as the card keeps it, counted. A UTF-8 decoder leaves room for a unit a byte (three times the
    // value's size for some scripts), which squeezeRoomy gives back.
    QString kept(QString text)
    {
        squeezeRoomy(text);
        m_textCharacters += text.size();
        return text;
    }

    // A list value past the item limit skips its line.
    bool readsAsList(const ContentLine& line)
    {
        if (!hasMoreItemsThan(line.value, m_limits.listItems))
            return true;
        skipLine();
        return false;
    }

    void readName(const ContentLine& line)
    {
        m_hasName = true;
        Pieces components(line.value, ';', Pieces::Quoting::backslash);
        QString* const fields[] = {&m_contact.familyName, &m_contact.givenName, &m_contact.additionalNames,
                                   &m_contact.honorificPrefixes, &m_contact.honorificSuffixes};
        for (QString* field : fields) {
            if (components.atEnd())
                break;
            *field = kept(listValue(line.form, components.next()));
        }
    }

    static QString firstListItem(const ContentLine& line)
    {
        Pieces items(line.value, ',', Pieces::Quoting::backslash);
        while (!items.atEnd()) {
            const QString text = textValue(line.form, items.next()).trimmed();
            if (!text.isEmpty())
                return text;
        }
        return {};
    }

    void readPhoto(const ContentLine& line, bool truncated)
    {
        if (!m_contact.imageData.isEmpty())
            return;
        Photo photo = truncated ? Photo{Photo::Status::oversized, {}} : photoValue(line);
        switch (photo.status) {
        case Photo::Status::absent:
            break;
        case Photo::Status::read:
            // A decoder sizes its output by the text, which spaces or percent escapes may make several times the
            // photo; what is held is what the load counts.
            squeezeRoomy(photo.bytes);
            m_contact.imageData = std::move(photo.bytes);
            break;
        case Photo::Status::unreadable:
            report("Dropped an unreadable photo in ");
            break;
        case Photo::Status::oversized:
            report("Dropped a photo larger than a contact photo can be in ");
            break;
        }
    }

    QString m_sourceName;
    qsizetype m_position;
    const Limits& m_limits;
    ProblemLog& m_problems;
    qsizetype m_lines = 0;
    qsizetype m_keptProperties = 0;
    qsizetype m_textCharacters = 0;
    QString m_uid;
    bool m_hasName = false;
    VCardContact m_contact;
};

// One logical line: a physical line with its continuation lines.
struct LogicalLine {
    QByteArrayView text; // its first bytes, as many as the reader keeps
    qsizetype size = 0;  // of the whole line
};

bool isBlank(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

qsizetype trailingEquals(QByteArrayView text)
{
    qsizetype count = 0;
    while (count < text.size() && text[text.size() - 1 - count] == '=')
        ++count;
    return count;
}

// Joins the continuation lines of one logical line: folded lines, and the soft line breaks of quoted-printable values,
// which older writers leave unfolded. A line without continuation is not copied; of a longer one only the first kept
// bytes are, while the rest is walked to find where the line ends.
LogicalLine nextLogicalLine(LineCursor& cursor, QByteArray& joined, qsizetype kept)
{
    const QByteArrayView first = cursor.peek();
    cursor.advance();
    // Writers put the parameters on the first physical line, so that line alone tells the encoding; it is looked at
    // only when the line may end in a soft break.
    std::optional<bool> quotedPrintable;
    const auto isQuotedPrintable = [&] {
        if (!quotedPrintable) {
            const qsizetype colon = colonOutsideQuotes(first);
            quotedPrintable = colon > 0 && containsIgnoringCase(first.first(colon), "QUOTED-PRINTABLE");
        }
        return *quotedPrintable;
    };
    qsizetype size = first.size();
    // Soft breaks are seen by the equals signs that end the line so far, which joined may no longer hold.
    qsizetype equalsAtEnd = trailingEquals(first);
    bool folded = false;
    const auto startJoining = [&] {
        if (folded)
            return;
        folded = true;
        joined.resize(0);
        joined.append(first.first(std::min(first.size(), kept)));
    };
    const auto append = [&](QByteArrayView piece) {
        joined.append(piece.first(std::min(piece.size(), kept - joined.size())));
        size += piece.size();
        const qsizetype equals = trailingEquals(piece);
        equalsAtEnd = equals == piece.size() ? equalsAtEnd + equals : equals;
    };
    while (!cursor.atEnd()) {
        const QByteArrayView next = cursor.peek();
        // A soft break keeps the next line whole, leading white space included.
        if (equalsAtEnd > 0 && isQuotedPrintable()) {
            startJoining();
            if (joined.size() == size)
                joined.chop(1);
            --size;
            --equalsAtEnd;
            append(next);
        } else if (!next.isEmpty() && isFoldWhitespace(next.front())) {
            startJoining();
            append(next.sliced(1));
        } else {
            break;
        }
        cursor.advance();
    }
    if (folded)
        return {joined, size};
    return {first.first(std::min(first.size(), kept)), size};
}

} // namespace

VCardReader::Result VCardReader::read(QByteArrayView bytes, const QString& sourceName)
{
    return read(bytes, sourceName, Limits());
}

VCardReader::Result VCardReader::read(QByteArrayView bytes, const QString& sourceName, const Limits& limits)
{
    Result result;
    ProblemLog problems(result, limits.problems);
    LineCursor cursor(bytes);
    QByteArray joined;
    const qsizetype kept = std::max(limits.lineBytes, limits.photoLineBytes);
    std::optional<CardBuilder> card;
    // Cards begun, which name a card's position; only those kept count against the load.
    qsizetype begun = 0;
    bool cardIsBroken = false;

    const auto skipCard = [&](const char* lead, const char* reason) {
        card->report(lead, reason);
        card.reset();
    };
    // Whether a count of the load passes its limit; reading stops there.
    const auto passes = [&](qsizetype count, qsizetype limit, Result::Overflow overflow) {
        if (count <= limit)
            return false;
        result.overflow = overflow;
        return true;
    };

    while (!cursor.atEnd()) {
        const LogicalLine logical = nextLogicalLine(cursor, joined, kept);
        const bool truncated = logical.size > logical.text.size();
        if (!truncated && isBlank(logical.text))
            continue;
        const std::optional<ContentLine> line =
            parseContentLine(logical.text, limits.parameters, result.parametersExamined);
        const bool isPhoto = line && line->is("PHOTO");
        const bool isPastLimit = (line && line->hasTooManyParameters) || (!isPhoto && logical.size > limits.lineBytes);
        const auto marksCard = [&](const char* property) {
            return line && !isPastLimit && line->is(property) && equalsIgnoringCase(line->value.trimmed(), "VCARD");
        };
        if (marksCard("BEGIN")) {
            if (card)
                skipCard("Skipped a malformed vCard in ", ": it has no END line");
            card.emplace(sourceName, ++begun, limits, problems);
            cardIsBroken = false;
        } else if (!card) {
            continue; // text between cards carries nothing
        } else if (marksCard("END")) {
            if (cardIsBroken) {
                skipCard("Skipped a malformed vCard in ", ": a line is not a property");
            } else if (card->isOverfull()) {
                skipCard("Skipped a vCard in ", ": it has more properties than a card may hold");
            } else {
                VCardContact contact = card->finish();
                result.properties += card->keptProperties();
                result.textCharacters += card->textCharacters();
                result.photoBytes += contact.imageData.capacity();
                if (passes(++result.cards, limits.cards, Result::Overflow::cards) ||
                    passes(result.properties, limits.properties, Result::Overflow::properties) ||
                    passes(result.textCharacters, limits.textCharacters, Result::Overflow::textCharacters))
                    return result;
                result.contacts.append(std::move(contact));
                card.reset();
            }
        } else if (!card->countLine()) {
            continue;
        } else if (isPastLimit) {
            card->skipLine();
        } else if (!line) {
            cardIsBroken = true;
        } else {
            card->add(*line, truncated);
            // A card's text is counted as it is read, so that one card cannot hold more than the load may.
            if (passes(result.textCharacters + card->textCharacters(), limits.textCharacters,
                       Result::Overflow::textCharacters))
                return result;
        }
    }
    if (card)
        skipCard("Skipped a malformed vCard in ", ": it has no END line");
    return result;
}
