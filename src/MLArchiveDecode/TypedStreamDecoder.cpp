#include "MLArchiveDecode/TypedStreamDecoder.h"

#include "MLArchiveDecode/SmallTable.h"
#include "Utilities/Utf8Validator.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Head bytes, read as signed values; every smaller value is a tag, every larger one a small integer.
constexpr int kTagInteger2 = -127;
constexpr int kTagInteger4 = -126;
constexpr int kTagFloat = -125;
constexpr int kTagNew = -124;
constexpr int kTagNil = -123;
constexpr int kTagEnd = -122;
constexpr int kFirstReference = -110;

constexpr int kStreamerVersion = 4;
constexpr std::string_view kSignature = "streamtyped";
constexpr int kMaxDepth = 32;

// Plain members without initialisers keep the tables below free to set up.
struct Range {
    std::size_t offset;
    std::size_t length;
};

enum class EntryState : unsigned char { pendingObject, object, pendingClass, classEntry, cString };

// One label of the table that objects, classes and C strings share.
struct Entry {
    EntryState state;
    ArchivedObjectKind kind;
    int superclass;
    Range range; // a class's name, or a string's text
};

// The first value inside an object: where a string keeps its bytes and an attributed string its string.
struct FirstValue {
    enum class What { none, bytes, object } what = What::none;
    Range range{0, 0};
    int label = -1;
};

// The bytes that attributed strings of the Messages app begin with, up to the type of their text. The reader's
// tables after them are captured once, so that a typical blob is read from its text onwards.
constexpr char kImmutablePrefix[] = "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString\x00"
                                    "\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01+";
constexpr char kMutablePrefix[] =
    "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x19NSMutableAttributedString\x00"
    "\x84\x84\x12NSAttributedString\x00\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84"
    "\x0fNSMutableString\x01\x84\x84\x08NSString\x01\x95\x84\x01+";
constexpr int kPrefixTableSize = 8;

struct KnownPrefix {
    std::string_view bytes;
    int depth = 0;
    int stringCount = 0;
    std::array<Range, kPrefixTableSize> strings{};
    int entryCount = 0;
    std::array<Entry, kPrefixTableSize> entries{};
    int attributedLabel = -1;
    int attributedClass = -1;
    int stringLabel = -1;
    int stringClass = -1;
    bool usable = false;
};

const KnownPrefix* knownPrefixOf(const unsigned char* data, std::size_t size);

bool isQualifier(unsigned char c)
{
    return c == 'r' || c == 'n' || c == 'N' || c == 'o' || c == 'O' || c == 'R' || c == 'V';
}

class Reader {
public:
    Reader(const unsigned char* data, std::size_t size)
        : m_data(data), m_size(size), m_stepBudget(static_cast<std::int64_t>(2 * size + 4096))
    {
    }

    TypedStreamDecoder::TextSpan run()
    {
        TypedStreamDecoder::TextSpan result;
        int label = -1;
        const KnownPrefix* prefix = knownPrefixOf(m_data, m_size);
        const bool read = prefix ? resumeAfter(*prefix, label) : readHeader() && readRootObject(label);
        if (!read || label < 0)
            return result;
        const Entry& root = m_entries[label];
        result.kind = root.kind;
        if (root.kind == ArchivedObjectKind::attributedString || root.kind == ArchivedObjectKind::plainString) {
            // Only the root's text leaves the decoder, so only it has to be valid UTF-8.
            if (!Utf8Validator::isValid(m_data + root.range.offset, root.range.length))
                return TypedStreamDecoder::TextSpan{};
            result.text = reinterpret_cast<const char*>(m_data + root.range.offset);
            result.length = root.range.length;
        }
        return result;
    }

    // Reads a known prefix with the ordinary steps, in the order that reading the root object takes them.
    bool capture(KnownPrefix& prefix)
    {
        bool isNew = false;
        if (!readHeader() || !readTypeString("@") ||
            !readLabelHead(EntryState::object, EntryState::pendingObject, prefix.attributedLabel, isNew) || !isNew ||
            !readClass(prefix.attributedClass) || prefix.attributedClass < 0 || !readTypeString("@") ||
            !readLabelHead(EntryState::object, EntryState::pendingObject, prefix.stringLabel, isNew) || !isNew ||
            !readClass(prefix.stringClass) || prefix.stringClass < 0 || !readTypeString("+") || m_pos != m_size ||
            m_strings.size() > kPrefixTableSize || m_entries.size() > kPrefixTableSize ||
            m_entries[prefix.attributedClass].kind != ArchivedObjectKind::attributedString ||
            m_entries[prefix.stringClass].kind != ArchivedObjectKind::plainString)
            return false;
        prefix.depth = m_depth;
        prefix.stringCount = m_strings.size();
        for (int i = 0; i < m_strings.size(); ++i)
            prefix.strings[i] = m_strings[i];
        prefix.entryCount = m_entries.size();
        for (int i = 0; i < m_entries.size(); ++i)
            prefix.entries[i] = m_entries[i];
        prefix.usable = true;
        return true;
    }

private:
    std::size_t remaining() const { return m_size - m_pos; }

    bool readTypeString(std::string_view expected)
    {
        Range type{};
        bool isNil = false;
        return readSharedString(type, isNil) && !isNil && nameIs(type, expected);
    }

    // Continues where a known prefix ends: the text, the rest of the string object, the attribute runs.
    bool resumeAfter(const KnownPrefix& prefix, int& label)
    {
        for (int i = 0; i < prefix.stringCount; ++i)
            m_strings.append(prefix.strings[i]);
        for (int i = 0; i < prefix.entryCount; ++i)
            m_entries.append(prefix.entries[i]);
        m_pos = prefix.bytes.size();
        m_depth = prefix.depth;
        FirstValue text;
        text.what = FirstValue::What::bytes;
        if (!readLength(text.range.length))
            return false;
        text.range.offset = m_pos;
        m_pos += text.range.length;
        if (!readObjectContents(prefix.stringLabel, prefix.stringClass, text, false))
            return false;
        FirstValue string;
        string.what = FirstValue::What::object;
        string.label = prefix.stringLabel;
        if (!readObjectContents(prefix.attributedLabel, prefix.attributedClass, string, false))
            return false;
        label = prefix.attributedLabel;
        return true;
    }

    bool readHead(int& head)
    {
        if (m_pos >= m_size)
            return false;
        head = static_cast<signed char>(m_data[m_pos++]);
        return true;
    }

    bool readIntegerAfterHead(int head, std::int64_t& value)
    {
        if (head == kTagInteger2) {
            if (remaining() < 2)
                return false;
            std::uint16_t raw = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
            value = static_cast<std::int16_t>(raw);
            m_pos += 2;
            return true;
        }
        if (head == kTagInteger4) {
            if (remaining() < 4)
                return false;
            std::uint32_t raw = 0;
            for (int i = 3; i >= 0; --i)
                raw = (raw << 8) | m_data[m_pos + i];
            value = static_cast<std::int32_t>(raw);
            m_pos += 4;
            return true;
        }
        if (head < kFirstReference)
            return false;
        value = head;
        return true;
    }

    bool readInteger(std::int64_t& value)
    {
        int head = 0;
        return readHead(head) && readIntegerAfterHead(head, value);
    }

    bool readLength(std::size_t& length)
    {
        // Lengths under 128 are one plain byte; the tagged forms take the general path.
        if (m_pos < m_size && m_data[m_pos] < 0x80) {
            length = m_data[m_pos++];
            if (length > remaining())
                return false;
            return true;
        }
        std::int64_t value = 0;
        if (!readInteger(value) || value < 0 || static_cast<std::uint64_t>(value) > remaining())
            return false;
        length = static_cast<std::size_t>(value);
        return true;
    }

    bool readReference(int head, int tableSize, int& index)
    {
        std::int64_t value = 0;
        if (!readIntegerAfterHead(head, value))
            return false;
        const std::int64_t number = value - kFirstReference;
        // A label that is not yet defined is as bad as one that is out of range.
        if (number < 0 || number >= tableSize)
            return false;
        index = static_cast<int>(number);
        return true;
    }

    bool enter() { return ++m_depth <= kMaxDepth && m_stepBudget-- > 0; }
    void leave() { --m_depth; }

    bool readHeader()
    {
        int version = 0;
        std::size_t signatureLength = 0;
        std::int64_t systemVersion = 0;
        if (!readHead(version) || version != kStreamerVersion || !readLength(signatureLength) ||
            signatureLength != kSignature.size() ||
            std::memcmp(m_data + m_pos, kSignature.data(), kSignature.size()) != 0)
            return false;
        m_pos += signatureLength;
        return readInteger(systemVersion);
    }

    bool readRootObject(int& label) { return readTypeString("@") && readObject(label); }

    bool readSharedString(Range& range, bool& isNil)
    {
        if (m_pos >= m_size)
            return false;
        const int head = static_cast<signed char>(m_data[m_pos++]);
        isNil = false;
        // Most strings repeat an earlier one through a one-byte reference, so that case goes first.
        if (head >= kFirstReference) {
            const int index = head - kFirstReference;
            if (index >= m_strings.size())
                return false;
            range = m_strings[index];
            return true;
        }
        if (head == kTagNew) {
            if (!readLength(range.length))
                return false;
            range.offset = m_pos;
            m_pos += range.length;
            m_strings.append(range);
            return true;
        }
        if (head == kTagNil) {
            isNil = true;
            return true;
        }
        int index = 0;
        if (!readReference(head, m_strings.size(), index))
            return false;
        range = m_strings[index];
        return true;
    }

    bool nameIs(const Range& range, std::string_view name) const
    {
        return range.length == name.size() && std::memcmp(m_data + range.offset, name.data(), name.size()) == 0;
    }

    // Only the class names decide; nothing the bytes name is ever looked up or created.
    ArchivedObjectKind kindOfClassName(const Range& name) const
    {
        if (nameIs(name, "NSAttributedString") || nameIs(name, "NSMutableAttributedString"))
            return ArchivedObjectKind::attributedString;
        if (nameIs(name, "NSString") || nameIs(name, "NSMutableString"))
            return ArchivedObjectKind::plainString;
        return ArchivedObjectKind::otherObject;
    }

    // The head that objects, classes and C strings share: nil, a reference to a finished entry of the
    // expected state, or a new entry that the caller goes on to read (and then leaves).
    bool readLabelHead(EntryState finished, EntryState pending, int& label, bool& isNew)
    {
        int head = 0;
        isNew = false;
        if (!readHead(head))
            return false;
        if (head == kTagNil) {
            label = -1;
            return true;
        }
        if (head != kTagNew) {
            // An entry still being read cannot be referenced: that would be a cycle.
            return readReference(head, m_entries.size(), label) && m_entries[label].state == finished;
        }
        if (!enter())
            return false;
        isNew = true;
        label = m_entries.size();
        m_entries.append(Entry{pending, ArchivedObjectKind::otherObject, -1, {}});
        return true;
    }

    bool readClass(int& label)
    {
        bool isNew = false;
        if (!readLabelHead(EntryState::classEntry, EntryState::pendingClass, label, isNew))
            return false;
        if (!isNew)
            return true;
        Range name{};
        bool isNil = false;
        std::int64_t version = 0;
        int superclass = -1;
        if (!readSharedString(name, isNil) || isNil || !readInteger(version) || !readClass(superclass))
            return false;
        // A class inherits the kind of its nearest string superclass, so objects never walk the chain.
        ArchivedObjectKind kind = kindOfClassName(name);
        if (kind == ArchivedObjectKind::otherObject && superclass >= 0)
            kind = m_entries[superclass].kind;
        m_entries[label] = Entry{EntryState::classEntry, kind, superclass, name};
        leave();
        return true;
    }

    bool readObject(int& label)
    {
        bool isNew = false;
        if (!readLabelHead(EntryState::object, EntryState::pendingObject, label, isNew))
            return false;
        if (!isNew)
            return true;
        int classLabel = -1;
        if (!readClass(classLabel) || classLabel < 0)
            return false;
        FirstValue first;
        return readObjectContents(label, classLabel, first, true);
    }

    // Reads an object's groups up to its end; when firstPending is false the caller has read the first value.
    bool readObjectContents(int label, int classLabel, FirstValue& first, bool firstPending)
    {
        for (;;) {
            if (m_pos >= m_size)
                return false;
            if (static_cast<signed char>(m_data[m_pos]) == kTagEnd) {
                ++m_pos;
                break;
            }
            if (!readGroup(firstPending ? &first : nullptr))
                return false;
            firstPending = false;
        }
        Entry entry{EntryState::object, m_entries[classLabel].kind, -1, {}};
        if (entry.kind == ArchivedObjectKind::plainString) {
            if (first.what != FirstValue::What::bytes)
                return false;
            entry.range = first.range;
        } else if (entry.kind == ArchivedObjectKind::attributedString) {
            if (first.what != FirstValue::What::object || first.label < 0 ||
                m_entries[first.label].kind != ArchivedObjectKind::plainString)
                return false;
            entry.range = m_entries[first.label].range;
        }
        m_entries[label] = entry;
        leave();
        return true;
    }

    bool readCString()
    {
        int label = -1;
        bool isNew = false;
        if (!readLabelHead(EntryState::cString, EntryState::cString, label, isNew))
            return false;
        if (!isNew)
            return true;
        Range text{};
        bool isNil = false;
        if (!readSharedString(text, isNil) || isNil)
            return false;
        leave();
        return true;
    }

    // One encoded group: its type string, then one value for each type in it.
    bool readGroup(FirstValue* first)
    {
        Range type{};
        bool isNil = false;
        if (!readSharedString(type, isNil) || isNil || type.length == 0)
            return false;
        std::size_t typePos = type.offset;
        const std::size_t typeEnd = type.offset + type.length;
        while (typePos < typeEnd) {
            if (!readValue(typePos, typeEnd, first))
                return false;
            first = nullptr;
        }
        return true;
    }

    // Finds where one type in a type string ends, so that array elements can be read again and again.
    bool skipType(std::size_t pos, std::size_t end, std::size_t& after, int depth) const
    {
        if (depth > kMaxDepth)
            return false;
        while (pos < end && isQualifier(m_data[pos]))
            ++pos;
        if (pos >= end)
            return false;
        const unsigned char c = m_data[pos++];
        if (c == '[') {
            const std::size_t digits = pos;
            while (pos < end && m_data[pos] >= '0' && m_data[pos] <= '9')
                ++pos;
            if (pos == digits || !skipType(pos, end, pos, depth + 1) || pos >= end || m_data[pos] != ']')
                return false;
            after = pos + 1;
            return true;
        }
        if (c == '{') {
            while (pos < end && m_data[pos] != '=' && m_data[pos] != '}')
                ++pos;
            if (pos < end && m_data[pos] == '=') {
                ++pos;
                while (pos < end && m_data[pos] != '}') {
                    if (!skipType(pos, end, pos, depth + 1))
                        return false;
                }
            }
            if (pos >= end)
                return false;
            after = pos + 1;
            return true;
        }
        if (c == '^')
            return skipType(pos, end, after, depth + 1);
        after = pos;
        return true;
    }

    bool readValue(std::size_t& typePos, std::size_t typeEnd, FirstValue* first)
    {
        while (typePos < typeEnd && isQualifier(m_data[typePos]))
            ++typePos;
        if (typePos >= typeEnd)
            return false;
        const unsigned char type = m_data[typePos++];
        switch (type) {
        case 'c':
        case 'C':
        case 'B':
            if (remaining() < 1)
                return false;
            ++m_pos;
            return true;
        case 's':
        case 'S':
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'q':
        case 'Q': {
            std::int64_t value = 0;
            return readInteger(value);
        }
        case 'f':
        case 'd': {
            int head = 0;
            if (!readHead(head))
                return false;
            if (head == kTagFloat) {
                const std::size_t width = type == 'f' ? 4 : 8;
                if (remaining() < width)
                    return false;
                m_pos += width;
                return true;
            }
            std::int64_t value = 0;
            return readIntegerAfterHead(head, value);
        }
        case '@': {
            int label = -1;
            if (!readObject(label))
                return false;
            if (first) {
                first->what = FirstValue::What::object;
                first->label = label;
            }
            return true;
        }
        case '#': {
            int label = -1;
            return readClass(label);
        }
        case ':':
        case '%': {
            Range text{};
            bool isNil = false;
            return readSharedString(text, isNil);
        }
        case '*':
            return readCString();
        case '+': {
            Range bytes{};
            if (!readLength(bytes.length))
                return false;
            bytes.offset = m_pos;
            m_pos += bytes.length;
            if (first) {
                first->what = FirstValue::What::bytes;
                first->range = bytes;
            }
            return true;
        }
        case '[':
            return readArray(typePos, typeEnd);
        case '{':
            return readStruct(typePos, typeEnd);
        default:
            return false;
        }
    }

    bool readArray(std::size_t& typePos, std::size_t typeEnd)
    {
        std::size_t count = 0;
        const std::size_t digits = typePos;
        while (typePos < typeEnd && m_data[typePos] >= '0' && m_data[typePos] <= '9') {
            count = count * 10 + (m_data[typePos] - '0');
            if (count > m_size)
                return false;
            ++typePos;
        }
        const std::size_t elementStart = typePos;
        std::size_t elementEnd = 0;
        if (typePos == digits || !skipType(elementStart, typeEnd, elementEnd, m_depth + 1) || elementEnd >= typeEnd ||
            m_data[elementEnd] != ']')
            return false;
        typePos = elementEnd + 1;
        const bool isByteArray =
            elementEnd == elementStart + 1 && (m_data[elementStart] == 'c' || m_data[elementStart] == 'C');
        if (isByteArray) {
            if (remaining() < count)
                return false;
            m_pos += count;
            return true;
        }
        if (!enter())
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            // Elements may take no bytes at all ("{}"), so a budget bounds the work instead.
            if (m_stepBudget-- <= 0)
                return false;
            std::size_t elementPos = elementStart;
            if (!readValue(elementPos, elementEnd, nullptr))
                return false;
        }
        leave();
        return true;
    }

    bool readStruct(std::size_t& typePos, std::size_t typeEnd)
    {
        while (typePos < typeEnd && m_data[typePos] != '=' && m_data[typePos] != '}')
            ++typePos;
        if (typePos >= typeEnd || !enter())
            return false;
        if (m_data[typePos] == '=') {
            ++typePos;
            while (typePos < typeEnd && m_data[typePos] != '}') {
                if (!readValue(typePos, typeEnd, nullptr))
                    return false;
            }
            if (typePos >= typeEnd)
                return false;
        }
        ++typePos;
        leave();
        return true;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    int m_depth = 0;
    // Objects, nested types and array elements each take one step; real archives need fewer than two a byte.
    std::int64_t m_stepBudget;
    SmallTable<Range, 32> m_strings;
    SmallTable<Entry, 32> m_entries;
};

KnownPrefix captured(std::string_view bytes)
{
    KnownPrefix prefix;
    prefix.bytes = bytes;
    Reader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).capture(prefix);
    return prefix;
}

const KnownPrefix* knownPrefixOf(const unsigned char* data, std::size_t size)
{
    static const std::array<KnownPrefix, 2> prefixes{
        captured(std::string_view(kImmutablePrefix, sizeof(kImmutablePrefix) - 1)),
        captured(std::string_view(kMutablePrefix, sizeof(kMutablePrefix) - 1)),
    };
    for (const KnownPrefix& prefix : prefixes) {
        if (prefix.usable && size > prefix.bytes.size() &&
            std::memcmp(data, prefix.bytes.data(), prefix.bytes.size()) == 0)
            return &prefix;
    }
    return nullptr;
}

} // namespace

TypedStreamDecoder::TextSpan TypedStreamDecoder::decodeSpan(const unsigned char* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0 || length > static_cast<std::size_t>(kMaxArchiveBytes))
        return {};
    return Reader(bytes, length).run();
}

DecodedArchivedObject TypedStreamDecoder::decode(QByteArrayView bytes)
{
    const TextSpan span =
        decodeSpan(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    DecodedArchivedObject result;
    result.kind = span.kind;
    if (span.text)
        result.text = QString::fromUtf8(span.text, static_cast<qsizetype>(span.length));
    return result;
}
