#include "support/ArchivedBodyEncoder.h"

#include <QHash>
#include <cstdint>
#include <functional>

namespace {

using Run = ArchivedBodyEncoder::Run;
using ClassChain = ArchivedBodyEncoder::ClassChain;

QList<Run> runsOrDefault(const QString& text, const QList<Run>& runs)
{
    return runs.isEmpty() ? ArchivedBodyEncoder::messageRuns(text) : runs;
}

// ---- typedstream -------------------------------------------------------------------------------------

class TypedStreamWriter {
public:
    TypedStreamWriter()
    {
        byte(4);
        integer(11);
        m_out += "streamtyped";
        integer(1000);
    }

    QByteArray finish() const { return m_out; }

    void type(const QByteArray& encoding) { sharedString(encoding); }

    void integer(qint64 value)
    {
        if (value >= -110 && value <= 127) {
            byte(static_cast<int>(value));
        } else if (value >= -32768 && value <= 32767) {
            byte(0x81);
            appendLittleEndian(static_cast<quint32>(value), 2);
        } else {
            byte(0x82);
            appendLittleEndian(static_cast<quint32>(value), 4);
        }
    }

    void string(const QString& text, ClassChain chain)
    {
        beginObject(chain == ClassChain::mutableChain ? QList<QByteArray>{"NSMutableString", "NSString", "NSObject"}
                                                      : QList<QByteArray>{"NSString", "NSObject"},
                    1);
        const QByteArray utf8 = text.toUtf8();
        type("+");
        integer(utf8.size());
        m_out += utf8;
        endObject();
    }

    void number(qint64 value)
    {
        beginObject({"NSNumber", "NSValue", "NSObject"}, 0);
        const QByteArray encoding = (value >= INT32_MIN && value <= INT32_MAX) ? "i" : "q";
        type("*");
        byte(0x84); // a C string shares the label table with objects and classes
        ++m_labels;
        sharedString(encoding);
        type(encoding);
        integer(value);
        endObject();
    }

    void attributes(const QList<ArchivedBodyEncoder::Attribute>& attributes)
    {
        beginObject({"NSDictionary", "NSObject"}, 0);
        type("i");
        integer(attributes.size());
        for (const auto& attribute : attributes) {
            type("@");
            string(attribute.name, ClassChain::immutable);
            type("@");
            if (const auto* text = std::get_if<QString>(&attribute.value))
                string(*text, ClassChain::immutable);
            else
                number(std::get<qint64>(attribute.value));
        }
        endObject();
    }

    void attributedString(const QString& text, ClassChain chain, const QList<Run>& runs)
    {
        beginObject(chain == ClassChain::mutableChain
                        ? QList<QByteArray>{"NSMutableAttributedString", "NSAttributedString", "NSObject"}
                        : QList<QByteArray>{"NSAttributedString", "NSObject"},
                    0);
        type("@");
        string(text, chain);
        for (qsizetype i = 0; i < runs.size(); ++i) {
            type("iI");
            integer(i + 1);
            integer(runs[i].length);
            type("@");
            attributes(runs[i].attributes);
        }
        endObject();
    }

private:
    void byte(int value) { m_out.append(static_cast<char>(value)); }

    void appendLittleEndian(quint32 value, int width)
    {
        for (int i = 0; i < width; ++i)
            byte(static_cast<int>((value >> (8 * i)) & 0xFF));
    }

    void reference(int index) { integer(index - 110); }

    void sharedString(const QByteArray& text)
    {
        if (const auto found = m_strings.constFind(text); found != m_strings.cend()) {
            reference(*found);
            return;
        }
        byte(0x84);
        integer(text.size());
        m_out += text;
        m_strings.insert(text, m_strings.size());
    }

    // Superclasses every class except NSObject has; every class NSObject's version 0 unless given.
    void beginObject(const QList<QByteArray>& chain, int version)
    {
        byte(0x84);
        ++m_labels;
        for (const QByteArray& name : chain) {
            if (const auto found = m_classes.constFind(name); found != m_classes.cend()) {
                reference(*found);
                return;
            }
            byte(0x84);
            m_classes.insert(name, m_labels++);
            sharedString(name);
            integer(name == "NSObject" ? 0 : version);
        }
        byte(0x85);
    }

    void endObject() { byte(0x86); }

    QByteArray m_out;
    QHash<QByteArray, int> m_strings;
    QHash<QByteArray, int> m_classes;
    int m_labels = 0;
};

QByteArray typedStreamRoot(const std::function<void(TypedStreamWriter&)>& writeRoot)
{
    TypedStreamWriter writer;
    writer.type("@");
    writeRoot(writer);
    return writer.finish();
}

// ---- binary property list ----------------------------------------------------------------------------

struct PlistNode {
    enum class Kind { string, integer, uid, data, array, dictionary } kind = Kind::string;
    QString text;
    qint64 number = 0;
    QByteArray bytes;
    QList<int> references; // a dictionary's keys, then its values
};

class BinaryPlistWriter {
public:
    int add(PlistNode node)
    {
        m_nodes.append(std::move(node));
        return static_cast<int>(m_nodes.size() - 1);
    }
    int string(const QString& text) { return add({PlistNode::Kind::string, text, 0, {}, {}}); }
    int integer(qint64 value) { return add({PlistNode::Kind::integer, {}, value, {}, {}}); }
    int uid(qint64 value) { return add({PlistNode::Kind::uid, {}, value, {}, {}}); }
    int data(const QByteArray& bytes) { return add({PlistNode::Kind::data, {}, 0, bytes, {}}); }
    int array(const QList<int>& items) { return add({PlistNode::Kind::array, {}, 0, {}, items}); }
    int dictionary(const QList<std::pair<QString, int>>& entries)
    {
        QList<int> keys;
        QList<int> values;
        for (const auto& [key, value] : entries) {
            keys.append(string(key));
            values.append(value);
        }
        return add({PlistNode::Kind::dictionary, {}, 0, {}, keys + values});
    }
    PlistNode& node(int index) { return m_nodes[index]; }

    QByteArray write(int top, ArchivedBodyEncoder::PlistLayout layout) const
    {
        const int referenceSize = layout.referenceSize ? layout.referenceSize : widthOf(m_nodes.size());
        QByteArray out = "bplist00";
        QList<quint64> offsets;
        for (const PlistNode& node : m_nodes) {
            offsets.append(static_cast<quint64>(out.size()));
            writeNode(out, node, referenceSize);
        }
        const quint64 tableOffset = static_cast<quint64>(out.size());
        const int offsetSize = layout.offsetSize ? layout.offsetSize : widthOf(tableOffset);
        if (offsetSize < widthOf(tableOffset) || referenceSize < widthOf(static_cast<quint64>(m_nodes.size())))
            qFatal("ArchivedBodyEncoder: the property list does not fit the widths asked for");
        for (quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        out += QByteArray(6, '\0');
        out.append(static_cast<char>(offsetSize));
        out.append(static_cast<char>(referenceSize));
        appendBigEndian(out, static_cast<quint64>(m_nodes.size()), 8);
        appendBigEndian(out, static_cast<quint64>(top), 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    static int widthOf(quint64 value)
    {
        int width = 1;
        while (width < 8 && (value >> (8 * width)) != 0)
            ++width;
        return width;
    }

    static void appendBigEndian(QByteArray& out, quint64 value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }

    static void appendMarker(QByteArray& out, int type, qsizetype count)
    {
        if (count < 15) {
            out.append(static_cast<char>((type << 4) | count));
            return;
        }
        out.append(static_cast<char>((type << 4) | 0x0F));
        appendInteger(out, count);
    }

    static void appendInteger(QByteArray& out, qint64 value)
    {
        int exponent = 3;
        if (value >= 0 && value <= 0xFF)
            exponent = 0;
        else if (value >= 0 && value <= 0xFFFF)
            exponent = 1;
        else if (value >= 0 && value <= 0xFFFFFFFFLL)
            exponent = 2;
        out.append(static_cast<char>(0x10 | exponent));
        appendBigEndian(out, static_cast<quint64>(value), 1 << exponent);
    }

    static void writeNode(QByteArray& out, const PlistNode& node, int referenceSize)
    {
        switch (node.kind) {
        case PlistNode::Kind::string: {
            bool ascii = true;
            for (QChar c : node.text)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                appendMarker(out, 0x5, node.text.size());
                out += node.text.toLatin1();
            } else {
                appendMarker(out, 0x6, node.text.size());
                for (QChar c : node.text)
                    appendBigEndian(out, c.unicode(), 2);
            }
            break;
        }
        case PlistNode::Kind::integer:
            appendInteger(out, node.number);
            break;
        case PlistNode::Kind::uid: {
            const int width = widthOf(static_cast<quint64>(node.number));
            out.append(static_cast<char>(0x80 | (width - 1)));
            appendBigEndian(out, static_cast<quint64>(node.number), width);
            break;
        }
        case PlistNode::Kind::data:
            appendMarker(out, 0x4, node.bytes.size());
            out += node.bytes;
            break;
        case PlistNode::Kind::array:
        case PlistNode::Kind::dictionary:
            appendMarker(out, node.kind == PlistNode::Kind::array ? 0xA : 0xD,
                         node.kind == PlistNode::Kind::array ? node.references.size() : node.references.size() / 2);
            for (int reference : node.references)
                appendBigEndian(out, static_cast<quint64>(reference), referenceSize);
            break;
        }
    }

    QList<PlistNode> m_nodes;
};

// The keyed archiver's layout: "$objects" holds every archived object, UIDs are indexes into it.
class KeyedArchiveWriter {
public:
    KeyedArchiveWriter() { archive(m_plist.string(QStringLiteral("$null"))); }

    int archive(int node)
    {
        m_objects.append(node);
        return static_cast<int>(m_objects.size() - 1);
    }
    int uid(int archived) { return m_plist.uid(archived); }
    BinaryPlistWriter& plist() { return m_plist; }

    int classUid(const QStringList& names)
    {
        if (const auto found = m_classes.constFind(names.first()); found != m_classes.cend())
            return uid(*found);
        QList<int> chain;
        for (const QString& name : names)
            chain.append(m_plist.string(name));
        const int archived = archive(m_plist.dictionary({{QStringLiteral("$classname"), m_plist.string(names.first())},
                                                         {QStringLiteral("$classes"), m_plist.array(chain)}}));
        m_classes.insert(names.first(), archived);
        return uid(archived);
    }

    int value(const ArchivedBodyEncoder::AttributeValue& value)
    {
        if (const auto* text = std::get_if<QString>(&value))
            return uid(archive(m_plist.string(*text)));
        return uid(archive(m_plist.integer(std::get<qint64>(value))));
    }

    int attributes(const QList<ArchivedBodyEncoder::Attribute>& attributes)
    {
        QList<int> keys;
        QList<int> values;
        for (const auto& attribute : attributes) {
            keys.append(uid(archive(m_plist.string(attribute.name))));
            values.append(value(attribute.value));
        }
        return uid(archive(m_plist.dictionary(
            {{QStringLiteral("NS.keys"), m_plist.array(keys)},
             {QStringLiteral("NS.objects"), m_plist.array(values)},
             {QStringLiteral("$class"), classUid({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")})}})));
    }

    QByteArray finish(int rootArchived, ArchivedBodyEncoder::PlistLayout layout)
    {
        const int top = m_plist.dictionary(
            {{QStringLiteral("$version"), m_plist.integer(100000)},
             {QStringLiteral("$archiver"), m_plist.string(QStringLiteral("NSKeyedArchiver"))},
             {QStringLiteral("$top"), m_plist.dictionary({{QStringLiteral("root"), uid(rootArchived)}})},
             {QStringLiteral("$objects"), m_plist.array(m_objects)}});
        return m_plist.write(top, layout);
    }

private:
    BinaryPlistWriter m_plist;
    QList<int> m_objects;
    QHash<QString, int> m_classes;
};

void appendVarint(QByteArray& out, quint64 value)
{
    do {
        const int low = static_cast<int>(value & 0x7F);
        value >>= 7;
        out.append(static_cast<char>(value ? (low | 0x80) : low));
    } while (value);
}

} // namespace

QList<Run> ArchivedBodyEncoder::messageRuns(const QString& text)
{
    QList<Run> runs;
    qint64 part = 0;
    qsizetype start = 0;
    const auto closeRun = [&](qsizetype end) {
        if (end > start)
            runs.append({end - start, {{QStringLiteral("__kIMMessagePartAttributeName"), part++}}});
        start = end;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QChar(0xFFFC))
            continue;
        closeRun(i);
        runs.append({1,
                     {{QStringLiteral("__kIMFileTransferGUIDAttributeName"), QStringLiteral("at_%1_GUID").arg(part)},
                      {QStringLiteral("__kIMMessagePartAttributeName"), part}}});
        ++part;
        start = i + 1;
    }
    closeRun(text.size());
    return runs;
}

QByteArray ArchivedBodyEncoder::typedStreamAttributedString(const QString& text, ClassChain chain,
                                                            const QList<Run>& runs)
{
    const QList<Run> described = runsOrDefault(text, runs);
    return typedStreamRoot([&](TypedStreamWriter& writer) { writer.attributedString(text, chain, described); });
}

QByteArray ArchivedBodyEncoder::typedStreamString(const QString& text, ClassChain chain)
{
    return typedStreamRoot([&](TypedStreamWriter& writer) { writer.string(text, chain); });
}

QByteArray ArchivedBodyEncoder::typedStreamNumber(qint64 value)
{
    return typedStreamRoot([&](TypedStreamWriter& writer) { writer.number(value); });
}

QByteArray ArchivedBodyEncoder::keyedArchiveAttributedString(const QString& text, ClassChain chain,
                                                             const QList<Run>& runs, PlistLayout layout)
{
    const QList<Run> described = runsOrDefault(text, runs);
    KeyedArchiveWriter writer;
    BinaryPlistWriter& plist = writer.plist();
    // The root takes UID 1, as the archiver writes it; its entries are filled in once their objects exist.
    const int rootNode = plist.add({PlistNode::Kind::dictionary, {}, 0, {}, {}});
    const int root = writer.archive(rootNode);
    const bool isMutable = chain == ClassChain::mutableChain;
    int stringUid = 0;
    if (isMutable) {
        stringUid = writer.uid(writer.archive(plist.dictionary(
            {{QStringLiteral("NS.string"), plist.string(text)},
             {QStringLiteral("$class"), writer.classUid({QStringLiteral("NSMutableString"), QStringLiteral("NSString"),
                                                         QStringLiteral("NSObject")})}})));
    } else {
        stringUid = writer.uid(writer.archive(plist.string(text)));
    }
    QList<std::pair<QString, int>> entries{{QStringLiteral("NSString"), stringUid}};
    if (described.size() == 1) {
        entries.append({QStringLiteral("NSAttributes"), writer.attributes(described.first().attributes)});
    } else if (!described.isEmpty()) {
        QList<int> dictionaries;
        QByteArray info;
        for (qsizetype i = 0; i < described.size(); ++i) {
            dictionaries.append(writer.attributes(described[i].attributes));
            appendVarint(info, static_cast<quint64>(described[i].length));
            appendVarint(info, static_cast<quint64>(i));
        }
        entries.append({QStringLiteral("NSAttributes"),
                        writer.uid(writer.archive(plist.dictionary(
                            {{QStringLiteral("NS.objects"), plist.array(dictionaries)},
                             {QStringLiteral("$class"),
                              writer.classUid({QStringLiteral("NSArray"), QStringLiteral("NSObject")})}})))});
        entries.append({QStringLiteral("NSAttributeInfo"), writer.uid(writer.archive(plist.data(info)))});
    }
    entries.append(
        {QStringLiteral("$class"),
         writer.classUid(isMutable ? QStringList{QStringLiteral("NSMutableAttributedString"),
                                                 QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")}
                                   : QStringList{QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")})});
    const int filled = plist.dictionary(entries);
    plist.node(rootNode) = plist.node(filled);
    return writer.finish(root, layout);
}

QByteArray ArchivedBodyEncoder::keyedArchiveString(const QString& text, PlistLayout layout)
{
    KeyedArchiveWriter writer;
    const int root = writer.archive(writer.plist().string(text));
    return writer.finish(root, layout);
}

QByteArray ArchivedBodyEncoder::keyedArchiveNumber(qint64 value)
{
    KeyedArchiveWriter writer;
    const int root = writer.archive(writer.plist().integer(value));
    return writer.finish(root, {});
}

QByteArray ArchivedBodyEncoder::keyedArchiveWithRootUid(qint64 rootUid)
{
    KeyedArchiveWriter writer;
    writer.archive(writer.plist().string(QStringLiteral("text")));
    return writer.finish(static_cast<int>(rootUid), {});
}

QByteArray ArchivedBodyEncoder::keyedArchiveSelfReferencingString()
{
    KeyedArchiveWriter writer;
    BinaryPlistWriter& plist = writer.plist();
    const int rootNode = plist.add({PlistNode::Kind::dictionary, {}, 0, {}, {}});
    const int root = writer.archive(rootNode);
    const int filled = plist.dictionary(
        {{QStringLiteral("NS.string"), writer.uid(root)},
         {QStringLiteral("$class"), writer.classUid({QStringLiteral("NSMutableString"), QStringLiteral("NSString"),
                                                     QStringLiteral("NSObject")})}});
    plist.node(rootNode) = plist.node(filled);
    return writer.finish(root, {});
}
