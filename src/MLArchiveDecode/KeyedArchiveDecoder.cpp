#include "MLArchiveDecode/KeyedArchiveDecoder.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;
// Resolving a string never needs more than a few hops; a longer chain is a cycle or an attack.
constexpr int kMaxHops = 8;

enum Marker : unsigned char {
    markerInteger = 0x1,
    markerData = 0x4,
    markerAsciiString = 0x5,
    markerUtf16String = 0x6,
    markerUid = 0x8,
    markerArray = 0xA,
    markerDictionary = 0xD,
};

// One object of the property list as its marker, the start of its body and its element count.
struct PlistObject {
    unsigned char type = 0;
    std::size_t body = 0;
    std::uint64_t count = 0;
};

class PlistReader {
public:
    PlistReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool open()
    {
        if (m_size < kMagic.size() + kTrailerSize || std::memcmp(m_data, kMagic.data(), kMagic.size()) != 0)
            return false;
        const unsigned char* trailer = m_data + m_size - kTrailerSize;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        m_topObject = bigEndian(trailer + 16, 8);
        m_offsetTable = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return false;
        const std::uint64_t tableLimit = m_size - kTrailerSize;
        if (m_objectCount == 0 || m_topObject >= m_objectCount || m_offsetTable < kMagic.size() ||
            m_offsetTable > tableLimit || m_objectCount > (tableLimit - m_offsetTable) / m_offsetSize)
            return false;
        return true;
    }

    std::uint64_t topObject() const { return m_topObject; }

    bool object(std::uint64_t index, PlistObject& result) const
    {
        if (index >= m_objectCount)
            return false;
        const std::uint64_t offset = bigEndian(m_data + m_offsetTable + index * m_offsetSize, m_offsetSize);
        if (offset < kMagic.size() || offset >= m_offsetTable)
            return false;
        std::size_t pos = static_cast<std::size_t>(offset);
        const unsigned char marker = m_data[pos++];
        result.type = marker >> 4;
        result.count = marker & 0x0F;
        std::uint64_t unitSize = 0;
        switch (result.type) {
        case markerData:
        case markerAsciiString:
            unitSize = 1;
            break;
        case markerUtf16String:
            unitSize = 2;
            break;
        case markerArray:
            unitSize = m_referenceSize;
            break;
        case markerDictionary:
            unitSize = 2 * static_cast<std::uint64_t>(m_referenceSize);
            break;
        case markerUid:
            result.count += 1;
            unitSize = 1;
            if (result.count > 8)
                return false;
            break;
        default:
            break;
        }
        if (unitSize != 0 && result.type != markerUid && result.count == 0x0F) {
            // Longer bodies give their length as an integer object right after the marker.
            if (pos >= m_offsetTable || (m_data[pos] >> 4) != markerInteger)
                return false;
            const std::size_t width = std::size_t{1} << (m_data[pos] & 0x0F);
            ++pos;
            if (width > 8 || width > m_offsetTable - pos)
                return false;
            result.count = bigEndian(m_data + pos, width);
            pos += width;
        }
        result.body = pos;
        if (unitSize == 0)
            return true;
        const std::uint64_t available = m_offsetTable - pos;
        return result.count <= available / unitSize;
    }

    std::uint64_t reference(const PlistObject& container, std::uint64_t slot) const
    {
        return bigEndian(m_data + container.body + slot * m_referenceSize, m_referenceSize);
    }

    bool uid(std::uint64_t index, std::uint64_t& value) const
    {
        PlistObject item;
        if (!object(index, item) || item.type != markerUid)
            return false;
        value = bigEndian(m_data + item.body, static_cast<std::size_t>(item.count));
        return true;
    }

    bool isString(const PlistObject& item) const
    {
        return item.type == markerAsciiString || item.type == markerUtf16String;
    }

    bool stringEquals(std::uint64_t index, std::string_view text) const
    {
        PlistObject item;
        if (!object(index, item) || item.count != text.size())
            return false;
        if (item.type == markerAsciiString)
            return std::memcmp(m_data + item.body, text.data(), text.size()) == 0;
        if (item.type != markerUtf16String)
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char* unit = m_data + item.body + 2 * i;
            if (unit[0] != 0 || unit[1] != static_cast<unsigned char>(text[i]))
                return false;
        }
        return true;
    }

    QString text(const PlistObject& item) const
    {
        const auto* body = reinterpret_cast<const char*>(m_data + item.body);
        const auto length = static_cast<qsizetype>(item.count);
        if (item.type == markerAsciiString)
            return QString::fromLatin1(body, length);
        QString result(length, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(result.data());
        for (qsizetype i = 0; i < length; ++i)
            out[i] = static_cast<char16_t>((m_data[item.body + 2 * i] << 8) | m_data[item.body + 2 * i + 1]);
        return result;
    }

    // The value of a dictionary entry whose key is the given ASCII text.
    bool lookup(std::uint64_t dictionary, std::string_view key, std::uint64_t& value) const
    {
        PlistObject item;
        if (!object(dictionary, item) || item.type != markerDictionary)
            return false;
        for (std::uint64_t i = 0; i < item.count; ++i) {
            if (stringEquals(reference(item, i), key)) {
                value = reference(item, item.count + i);
                return true;
            }
        }
        return false;
    }

private:
    static std::uint64_t bigEndian(const unsigned char* bytes, std::size_t width)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_offsetSize = 0;
    std::size_t m_referenceSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_topObject = 0;
    std::uint64_t m_offsetTable = 0;
};

class KeyedArchiveReader {
public:
    explicit KeyedArchiveReader(const PlistReader& plist) : m_plist(plist) {}

    DecodedArchivedObject run()
    {
        DecodedArchivedObject result;
        std::uint64_t top = 0;
        std::uint64_t root = 0;
        std::uint64_t rootIndex = 0;
        PlistObject objects;
        if (!m_plist.lookup(m_plist.topObject(), "$objects", m_objects) || !m_plist.object(m_objects, objects) ||
            objects.type != markerArray || !m_plist.lookup(m_plist.topObject(), "$top", top) ||
            !m_plist.lookup(top, "root", root) || !m_plist.uid(root, rootIndex))
            return result;
        m_objectsArray = objects;
        // Entry 0 of "$objects" is "$null": a nil root is no object at all.
        if (rootIndex == 0 || !archivedObject(rootIndex, root))
            return result;
        PlistObject item;
        if (!m_plist.object(root, item))
            return result;
        if (m_plist.isString(item)) {
            result.kind = ArchivedObjectKind::plainString;
            result.text = m_plist.text(item);
            return result;
        }
        const ArchivedObjectKind kind =
            item.type == markerDictionary ? kindOfInstance(root) : ArchivedObjectKind::otherObject;
        if (kind == ArchivedObjectKind::otherObject) {
            result.kind = kind;
            return result;
        }
        std::uint64_t string = 0;
        if (kind == ArchivedObjectKind::attributedString) {
            if (!m_plist.lookup(root, "NSString", string) && !m_plist.lookup(root, "NS.string", string))
                return result;
        } else if (!m_plist.lookup(root, "NS.string", string)) {
            return result;
        }
        if (!resolveString(string, 0, result.text))
            return result;
        result.kind = kind;
        return result;
    }

private:
    // The plist object behind a UID, i.e. an entry of "$objects".
    bool archivedObject(std::uint64_t uid, std::uint64_t& index) const
    {
        if (uid >= m_objectsArray.count)
            return false;
        index = m_plist.reference(m_objectsArray, uid);
        return true;
    }

    ArchivedObjectKind kindOfInstance(std::uint64_t instance) const
    {
        std::uint64_t classUid = 0;
        std::uint64_t classRef = 0;
        std::uint64_t classObject = 0;
        std::uint64_t names = 0;
        if (!m_plist.lookup(instance, "$class", classRef) || !m_plist.uid(classRef, classUid) ||
            !archivedObject(classUid, classObject))
            return ArchivedObjectKind::otherObject;
        PlistObject chain;
        if (m_plist.lookup(classObject, "$classes", names) && m_plist.object(names, chain) &&
            chain.type == markerArray) {
            for (std::uint64_t i = 0; i < chain.count; ++i) {
                const ArchivedObjectKind kind = kindOfClassName(m_plist.reference(chain, i));
                if (kind != ArchivedObjectKind::otherObject)
                    return kind;
            }
        }
        std::uint64_t name = 0;
        if (m_plist.lookup(classObject, "$classname", name))
            return kindOfClassName(name);
        return ArchivedObjectKind::otherObject;
    }

    ArchivedObjectKind kindOfClassName(std::uint64_t name) const
    {
        if (m_plist.stringEquals(name, "NSAttributedString") || m_plist.stringEquals(name, "NSMutableAttributedString"))
            return ArchivedObjectKind::attributedString;
        if (m_plist.stringEquals(name, "NSString") || m_plist.stringEquals(name, "NSMutableString"))
            return ArchivedObjectKind::plainString;
        return ArchivedObjectKind::otherObject;
    }

    // A string is stored inline, behind a UID, or as a string instance with "NS.string"; cycles run out of hops.
    bool resolveString(std::uint64_t index, int hops, QString& text) const
    {
        if (hops > kMaxHops)
            return false;
        PlistObject item;
        if (!m_plist.object(index, item))
            return false;
        if (m_plist.isString(item)) {
            text = m_plist.text(item);
            return true;
        }
        std::uint64_t next = 0;
        if (item.type == markerUid) {
            std::uint64_t uid = 0;
            return m_plist.uid(index, uid) && uid != 0 && archivedObject(uid, next) &&
                   resolveString(next, hops + 1, text);
        }
        if (item.type == markerDictionary && kindOfInstance(index) == ArchivedObjectKind::plainString)
            return m_plist.lookup(index, "NS.string", next) && resolveString(next, hops + 1, text);
        return false;
    }

    const PlistReader& m_plist;
    std::uint64_t m_objects = 0;
    PlistObject m_objectsArray;
};

} // namespace

DecodedArchivedObject KeyedArchiveDecoder::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxArchiveBytes)
        return {};
    PlistReader plist(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    if (!plist.open())
        return {};
    return KeyedArchiveReader(plist).run();
}
