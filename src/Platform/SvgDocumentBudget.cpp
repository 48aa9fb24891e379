#include "Platform/SvgDocumentBudget.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

// Lets the input of a stream be read-only bytes.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// How many selector checks take the time of one declaration applied.
constexpr qint64 checksPerApplication = 16;

// A selector that names a class or an identifier, which only the elements that carry it can match; any other is taken
// to match every element.
struct NamedSelector {
    bool isClass = true;
    QString name;
};

struct StyleRule {
    qint64 otherSelectors = 0;
    QList<NamedSelector> namedSelectors;
    qint64 declarations = 1;
};

bool isNameCharacter(QChar character)
{
    return character.isLetterOrNumber() || character == u'-' || character == u'_';
}

// The class or identifier a selector names alone, optionally after an element name or "*"; nothing for any other
// selector. Names compare without case, so that a count never misses an element Qt would match.
std::optional<NamedSelector> namedSelector(QStringView text)
{
    text = text.trimmed();
    qsizetype at = 0;
    if (at < text.size() && text[at] == u'*') {
        ++at;
    } else {
        while (at < text.size() && isNameCharacter(text[at]))
            ++at;
    }
    if (at + 1 >= text.size() || (text[at] != u'.' && text[at] != u'#'))
        return std::nullopt;
    const QStringView name = text.sliced(at + 1);
    if (!std::all_of(name.begin(), name.end(), isNameCharacter))
        return std::nullopt;
    return NamedSelector{text[at] == u'.', name.toString().toLower()};
}

QString withoutComments(QStringView css)
{
    QString text;
    qsizetype position = 0;
    while (position < css.size()) {
        const qsizetype opening = css.indexOf(u"/*", position);
        if (opening < 0) {
            text.append(css.sliced(position));
            break;
        }
        text.append(css.sliced(position, opening - position));
        const qsizetype closing = css.indexOf(u"*/", opening + 2);
        position = closing < 0 ? css.size() : closing + 2;
    }
    return text;
}

// The rules of one style sheet, as Qt parses each run of text in a style element as a sheet of its own. Where quotes,
// escapes, at-rules or nested blocks could make Qt see rules that splitting at braces would not, the whole sheet is
// taken as one rule that holds every selector it could have and every declaration.
QList<StyleRule> styleRules(QStringView css)
{
    const QString text = withoutComments(css);
    const auto count = [&text](QChar character) { return qint64(text.count(character)); };
    const QList<StyleRule> worstCase{{count(u'{') + count(u',') + 1, {}, std::max<qint64>(count(u':'), 1)}};
    for (const QChar character : {u'"', u'\'', u'\\', u'@'})
        if (text.contains(character))
            return worstCase;
    QList<StyleRule> rules;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype opening = text.indexOf(u'{', position);
        if (opening < 0)
            break;
        qsizetype closing = text.indexOf(u'}', opening + 1);
        if (closing < 0)
            closing = text.size();
        const QStringView block = QStringView(text).sliced(opening + 1, closing - opening - 1);
        if (block.contains(u'{'))
            return worstCase;
        StyleRule rule;
        for (const QStringView selector : QStringView(text).sliced(position, opening - position).split(u',')) {
            if (const std::optional<NamedSelector> named = namedSelector(selector))
                rule.namedSelectors.append(*named);
            else
                ++rule.otherSelectors;
        }
        rule.declarations = std::max<qint64>(block.count(u':'), 1);
        rules.append(rule);
        position = closing + 1;
    }
    return rules;
}

bool asciiMarkupEncoding(QStringView name)
{
    return name.isEmpty() || name.compare(u"UTF-8", Qt::CaseInsensitive) == 0 ||
           name.compare(u"US-ASCII", Qt::CaseInsensitive) == 0 || name.compare(u"ISO-8859-1", Qt::CaseInsensitive) == 0;
}

// Work of drawing, in the units of maximumDrawingWork: what Qt takes to visit an element and apply its style, to
// follow a number of its outline, to set up the layout of a text and to lay out each of its characters, each time the
// element is drawn.
constexpr qint64 elementWork = 2'000;
constexpr qint64 numberWork = 40;
constexpr qint64 textWork = 30'000;
constexpr qint64 characterWork = 5'000;

// An element as drawing sees it: its own work, the elements inside it, and for a use, the elements it names.
struct DrawnElement {
    qint64 work = elementWork;
    QList<qsizetype> children;
    QStringList useTargets;
    // Qt draws what a definitions element holds only where a use names it.
    bool drawsChildren = true;
};

struct DocumentCounts {
    int elements = 0;
    QHash<QString, qint64> classes;
    QHash<QString, qint64> identifiers;
    QList<StyleRule> rules;
    QList<QByteArray> pictures;
    QList<DrawnElement> drawn;
    // Every element of each identifier as Qt looks a use's target up: exactly, the name's case kept.
    QHash<QString, QList<qsizetype>> elementsNamed;
};

// The numbers of an outline or a list of points, each of which costs Qt a step wherever the outline is drawn; a
// closing command counts as one. Signs and exponents may count a number twice, which only errs on the safe side.
qint64 numbersIn(QStringView text)
{
    qint64 numbers = 0;
    bool inNumber = false;
    for (const QChar character : text) {
        const bool digit = character.isDigit() || character == u'.';
        if (digit && !inNumber)
            ++numbers;
        inNumber = digit;
        if (character == u'z' || character == u'Z')
            ++numbers;
    }
    return numbers;
}

// The picture an image holds in a data address, which Qt decodes; any other address names a file that Qt would open,
// a data address without base 64 nothing that Qt reads.
bool readImage(const QXmlStreamReader& xml, DocumentCounts& counts)
{
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        if (attribute.name() != u"href")
            continue;
        const QStringView address = attribute.value().trimmed();
        if (!address.startsWith(u"data"))
            return false;
        const qsizetype data = address.lastIndexOf(u"base64,");
        if (data >= 0)
            counts.pictures.append(QByteArray::fromBase64(address.sliced(data + 7).toLatin1()));
    }
    return true;
}

bool countElement(const QXmlStreamReader& xml, DocumentCounts& counts, DrawnElement& drawn)
{
    if (++counts.elements > SvgDocumentBudget::maximumElements || (xml.name() == u"image" && !readImage(xml, counts)))
        return false;
    const qsizetype index = counts.drawn.size();
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        // A default from the document type would be applied to every element of its name.
        if (attribute.isDefault())
            return false;
        if (attribute.name() == u"class") {
            const QString names = attribute.value().toString().simplified().toLower();
            for (const QStringView name : QStringView(names).split(u' ', Qt::SkipEmptyParts))
                ++counts.classes[name.toString()];
        } else if (attribute.name() == u"id") {
            ++counts.identifiers[attribute.value().trimmed().toString().toLower()];
            counts.elementsNamed[attribute.value().toString()].append(index);
        } else if (attribute.name() == u"d" || attribute.name() == u"points") {
            drawn.work += numbersIn(attribute.value()) * numberWork;
        } else if (attribute.name() == u"href" && xml.name() == u"use" && attribute.value().size() > 1) {
            // Qt takes the name after the first character, whatever that character is.
            drawn.useTargets.append(attribute.value().sliced(1).toString());
        }
    }
    return true;
}

bool isText(QStringView name)
{
    return name == u"text" || name == u"textArea" || name == u"tspan";
}

// Reads the document as Qt's reader will, counting its elements, their classes and identifiers and the rules of its
// style elements; false as soon as something is refused.
bool readCounts(QByteArrayView document, DocumentCounts& counts)
{
    QXmlStreamReader xml(QByteArray::fromRawData(document.data(), document.size()));
    int styleDepth = 0;
    int textDepth = 0;
    // The element being read and those around it, innermost last.
    QList<qsizetype> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!asciiMarkupEncoding(xml.documentEncoding()))
                return false;
            break;
        case QXmlStreamReader::DTD:
            if (!xml.entityDeclarations().isEmpty())
                return false;
            break;
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement: {
            DrawnElement drawn;
            drawn.drawsChildren = xml.name() != u"defs";
            if (isText(xml.name()))
                drawn.work += textWork;
            if (!countElement(xml, counts, drawn))
                return false;
            if (!open.isEmpty())
                counts.drawn[open.last()].children.append(counts.drawn.size());
            open.append(counts.drawn.size());
            counts.drawn.append(std::move(drawn));
            // Qt reads all the text inside a style element as style, that of elements within it too.
            if (styleDepth > 0 || xml.name() == u"style")
                ++styleDepth;
            if (textDepth > 0 || isText(xml.name()))
                ++textDepth;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (styleDepth > 0)
                --styleDepth;
            if (textDepth > 0)
                --textDepth;
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (styleDepth > 0)
                counts.rules.append(styleRules(xml.text()));
            // Qt lays out a text's characters again each time it is drawn.
            if (textDepth > 0 && !open.isEmpty())
                counts.drawn[open.last()].work += xml.text().size() * characterWork;
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

// The work of drawing the document once: each element's own work, that of the elements inside it (but for
// definitions), and for a use that of the elements it names (the dearest, when several share the name), as often as
// it is drawn. Counting stops past maximumDrawingWork. Nothing when a use names an element that leads back to itself,
// which Qt leaves out and no drawing needs.
std::optional<qint64> drawingWork(const DocumentCounts& counts)
{
    if (counts.drawn.isEmpty())
        return 0;
    constexpr qint64 beyond = SvgDocumentBudget::maximumDrawingWork + 1;
    enum class Visit : quint8 { none, open, done };
    QList<Visit> visits(counts.drawn.size(), Visit::none);
    QList<qint64> work(counts.drawn.size(), 0);
    // What drawing the element draws besides itself.
    const auto drawnWith = [&counts](qsizetype index) {
        const DrawnElement& element = counts.drawn[index];
        QList<qsizetype> children = element.drawsChildren ? element.children : QList<qsizetype>();
        QList<qsizetype> targets;
        for (const QString& name : element.useTargets)
            targets.append(counts.elementsNamed.value(name));
        return std::pair(children, targets);
    };
    // Depth first from the document's one outermost element, without recursion, since a document may nest its
    // elements fifty thousand deep.
    QList<std::pair<qsizetype, bool>> stack{{0, false}};
    while (!stack.isEmpty()) {
        const auto [index, dependenciesCounted] = stack.takeLast();
        const auto [children, targets] = drawnWith(index);
        if (dependenciesCounted) {
            qint64 total = counts.drawn[index].work;
            for (const qsizetype child : children)
                total = std::min(total + work[child], beyond);
            qint64 dearestTarget = 0;
            for (const qsizetype target : targets)
                dearestTarget = std::max(dearestTarget, work[target]);
            work[index] = std::min(total + dearestTarget, beyond);
            visits[index] = Visit::done;
            continue;
        }
        if (visits[index] != Visit::none)
            continue;
        visits[index] = Visit::open;
        stack.append({index, true});
        for (const QList<qsizetype>& next : {children, targets}) {
            for (const qsizetype dependency : next) {
                if (visits[dependency] == Visit::open)
                    return std::nullopt;
                if (visits[dependency] == Visit::none)
                    stack.append({dependency, false});
            }
        }
    }
    return work.first();
}

qint64 styleWork(const DocumentCounts& counts)
{
    qint64 checks = 0;
    qint64 applications = 0;
    for (const StyleRule& rule : counts.rules) {
        checks += (rule.otherSelectors + rule.namedSelectors.size()) * counts.elements;
        applications += rule.otherSelectors * counts.elements * rule.declarations;
        for (const NamedSelector& selector : rule.namedSelectors)
            applications +=
                (selector.isClass ? counts.classes : counts.identifiers).value(selector.name) * rule.declarations;
        if (checks / checksPerApplication + applications > SvgDocumentBudget::maximumStyleWork)
            break;
    }
    return checks / checksPerApplication + applications;
}

} // namespace

namespace SvgDocumentBudget {

bool isCompressed(QByteArrayView bytes)
{
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B;
}

std::optional<QByteArray> inflated(QByteArrayView compressed)
{
    // A document within the cap never compresses to more than the cap.
    if (compressed.size() > maximumBytes)
        return std::nullopt;
    z_stream stream{};
    // Sixteen more than the window's bits reads a gzip member.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    // One byte more than the cap tells a document that is too large.
    QByteArray document(maximumBytes + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(document.data());
    stream.avail_out = uInt(document.size());
    int status = Z_OK;
    while (status == Z_OK && stream.avail_out > 0) {
        status = inflate(&stream, Z_NO_FLUSH);
        // Members one after another make one document, as gzip and Qt read them.
        if (status == Z_STREAM_END && stream.avail_in > 0)
            status = inflateReset(&stream);
    }
    const qsizetype length = document.size() - qsizetype(stream.avail_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || length > maximumBytes)
        return std::nullopt;
    document.truncate(length);
    return document;
}

bool fits(QByteArrayView document, QList<QByteArray>& pictures)
{
    // Qt inflates a document that starts as a gzip member itself, without a bound. A zero byte only comes with
    // encodings of more than one byte a character, in which the markup checked below would not be seen.
    if (document.isEmpty() || document.size() > maximumBytes || isCompressed(document) ||
        std::memchr(document.data(), 0, size_t(document.size())) != nullptr)
        return false;
    // Declarations are refused before Qt's reader, which would expand them, reads the document here.
    if (document.contains("<!ENTITY") || document.contains("<!ATTLIST"))
        return false;
    DocumentCounts counts;
    if (!readCounts(document, counts) || styleWork(counts) > maximumStyleWork)
        return false;
    const std::optional<qint64> drawing = drawingWork(counts);
    if (!drawing || *drawing > maximumDrawingWork)
        return false;
    pictures.append(counts.pictures);
    return true;
}

} // namespace SvgDocumentBudget
