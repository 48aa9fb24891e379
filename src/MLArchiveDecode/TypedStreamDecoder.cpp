#include "MLArchiveDecode/TypedStreamDecoder.h"

#include "MLArchiveDecode/SmallTable.h"
#include "MLArchiveDecode/Utf8Validator.h"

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

struct Range {
    std::size_t offset = 0;
    std::size_t length = 0;
};

enum class EntryState : unsigned char { pendingObject, object, pendingClass, classEntry, cString };

// One label of the table that objects, classes and C strings share.
struct Entry {
    EntryState state = EntryState::pendingObject;
    ArchivedObjectKind kind = ArchivedObjectKind::otherObject;
    int superclass = -1;
    Range range;  // a class's name, or a string's text
};

// The first value inside an object: where a string keeps its bytes and an attributed string its string.
struct FirstValue {
    enum class What { none, bytes, object } what = What::none;
    Range range;
    int label = -1;
};

bool isQualifier(unsigned char c)
{
    return c == 'r' || c == 'n' || c == 'N' || c == 'o' || c == 'O' || c == 'R' || c == 'V';
}

class Reader {
public:
    Reader(const unsigned char* data, std::size_t size)
        : m_data(data), m_size(size), m_stepBudget(static_cast<std::int64_t>(40 * size + 4096))
    {
    }

    TypedStreamDecoder::TextSpan run()
    {
        TypedStreamDecoder::TextSpan result;
        int label = -1;
        if (!readHeader() || !readRootObject(label) || label < 0)
            return result;
        const Entry& root = m_entries[label];
        result.kind = root.kind;
        if (root.kind == ArchivedObjectKind::attributedString || root.kind == ArchivedObjectKind::plainString) {
            result.text = reinterpret_cast<const char*>(m_data + root.range.offset);
            result.length = root.range.length;
        }
        return result;
    }

private:
    std::size_t remaining() const { return m_size - m_pos; }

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

    bool readRootObject(int& label)
    {
        Range type;
        bool isNil = false;
        if (!readSharedString(type, isNil) || isNil || type.length != 1 || m_data[type.offset] != '@')
            return false;
        return readObject(label);
    }

    bool readSharedString(Range& range, bool& isNil)
    {
        int head = 0;
        if (!readHead(head))
            return false;
        isNil = head == kTagNil;
        if (isNil)
            return true;
        if (head == kTagNew) {
            if (!readLength(range.length))
                return false;
            range.offset = m_pos;
            m_pos += range.length;
            m_strings.append(range);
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
    ArchivedObjectKind kindOfClass(int label) const
    {
        for (int steps = 0; label >= 0 && steps <= kMaxDepth; ++steps) {
            const Entry& entry = m_entries[label];
            if (nameIs(entry.range, "NSAttributedString") || nameIs(entry.range, "NSMutableAttributedString"))
                return ArchivedObjectKind::attributedString;
            if (nameIs(entry.range, "NSString") || nameIs(entry.range, "NSMutableString"))
                return ArchivedObjectKind::plainString;
            label = entry.superclass;
        }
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
        Range name;
        bool isNil = false;
        std::int64_t version = 0;
        int superclass = -1;
        if (!readSharedString(name, isNil) || isNil || !readInteger(version) || !readClass(superclass))
            return false;
        m_entries[label] = Entry{EntryState::classEntry, ArchivedObjectKind::otherObject, superclass, name};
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
        bool isFirstGroup = true;
        for (;;) {
            if (m_pos >= m_size)
                return false;
            if (static_cast<signed char>(m_data[m_pos]) == kTagEnd) {
                ++m_pos;
                break;
            }
            if (!readGroup(isFirstGroup ? &first : nullptr))
                return false;
            isFirstGroup = false;
        }
        Entry entry{EntryState::object, kindOfClass(classLabel), -1, {}};
        if (entry.kind == ArchivedObjectKind::plainString) {
            if (first.what != FirstValue::What::bytes ||
                !Utf8Validator::isValid(m_data + first.range.offset, first.range.length))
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
        Range text;
        bool isNil = false;
        if (!readSharedString(text, isNil) || isNil)
            return false;
        leave();
        return true;
    }

    // One encoded group: its type string, then one value for each type in it.
    bool readGroup(FirstValue* first)
    {
        Range type;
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
        if (m_stepBudget-- <= 0)
            return false;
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
            Range text;
            bool isNil = false;
            return readSharedString(text, isNil);
        }
        case '*':
            return readCString();
        case '+': {
            Range bytes;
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
    std::int64_t m_stepBudget;
    SmallTable<Range, 32> m_strings;
    SmallTable<Entry, 32> m_entries;
};

}  // namespace

TypedStreamDecoder::TextSpan TypedStreamDecoder::decodeSpan(const unsigned char* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0 || length > static_cast<std::size_t>(kMaxArchiveBytes))
        return {};
    return Reader(bytes, length).run();
}

DecodedArchivedObject TypedStreamDecoder::decode(QByteArrayView bytes)
{
    const TextSpan span = decodeSpan(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<std::size_t>(bytes.size()));
    DecodedArchivedObject result;
    result.kind = span.kind;
    if (span.text)
        result.text = QString::fromUtf8(span.text, static_cast<qsizetype>(span.length));
    return result;
}
