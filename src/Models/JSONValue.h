#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

// A free-form JSON value, as message metadata carries it; numbers are doubles.
class JSONValue {
public:
    // The cases in their fixed order; the hash starts with the case's position.
    enum class Kind { string, number, boolean, object, array, null };
    using Object = QMap<QString, JSONValue>;
    using Array = QList<JSONValue>;

    JSONValue() = default;
    static JSONValue string(QString text);
    static JSONValue number(double value);
    static JSONValue boolean(bool value);
    static JSONValue object(Object members);
    static JSONValue array(Array elements);
    static JSONValue null();

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }

    // Each accessor requires the matching kind.
    const QString& stringValue() const { return std::get<QString>(m_payload); }
    double numberValue() const { return std::get<double>(m_payload); }
    bool boolValue() const { return std::get<bool>(m_payload); }
    const Object& objectValue() const { return std::get<Object>(m_payload); }
    const Array& arrayValue() const { return std::get<Array>(m_payload); }

    // The members of a JSON text whose top level is an object; any failure gives nothing.
    static std::optional<Object> objectDictionary(const std::optional<QString>& fromJSONString);

    // Numbers compare as doubles, so 0 equals -0; objects compare as maps.
    friend bool operator==(const JSONValue&, const JSONValue&) = default;

private:
    using Payload = std::variant<QString, double, bool, Object, Array, std::monostate>;
    explicit JSONValue(Payload payload) : m_payload(std::move(payload)) {}

    Payload m_payload{std::in_place_index<5>};
};

size_t qHash(const JSONValue& value, size_t seed = 0);
