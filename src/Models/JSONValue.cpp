#include "Models/JSONValue.h"

#include "Models/JSONValueDecodingError.h"
#include "Models/JSONValueReader.h"

#include <QHash>

JSONValue JSONValue::string(QString text)
{
    return JSONValue(Payload(std::in_place_index<0>, std::move(text)));
}

JSONValue JSONValue::number(double value)
{
    return JSONValue(Payload(std::in_place_index<1>, value));
}

JSONValue JSONValue::boolean(bool value)
{
    return JSONValue(Payload(std::in_place_index<2>, value));
}

JSONValue JSONValue::object(Object members)
{
    return JSONValue(Payload(std::in_place_index<3>, std::move(members)));
}

JSONValue JSONValue::array(Array elements)
{
    return JSONValue(Payload(std::in_place_index<4>, std::move(elements)));
}

JSONValue JSONValue::null()
{
    return JSONValue();
}

std::optional<JSONValue::Object> JSONValue::objectDictionary(const std::optional<QString>& fromJSONString)
{
    if (!fromJSONString)
        return std::nullopt;
    const QByteArray utf8 = fromJSONString->toUtf8();
    try {
        JSONValueReader reader(utf8);
        if (reader.peekKind() != Kind::object)
            return std::nullopt;
        JSONValue value = reader.readValue();
        reader.finish();
        return value.objectValue();
    } catch (const JSONValueDecodingError&) {
        return std::nullopt;
    }
}

size_t qHash(const JSONValue& value, size_t seed)
{
    seed = qHashMulti(seed, static_cast<int>(value.kind()));
    switch (value.kind()) {
    case JSONValue::Kind::string:
        return qHash(value.stringValue(), seed);
    case JSONValue::Kind::number: {
        // -0 must hash like 0 because they compare equal.
        const double number = value.numberValue() == 0.0 ? 0.0 : value.numberValue();
        return qHash(number, seed);
    }
    case JSONValue::Kind::boolean:
        return qHash(value.boolValue(), seed);
    case JSONValue::Kind::object:
        // The map iterates in key order, so the hash does not depend on the order members were added.
        for (auto it = value.objectValue().cbegin(); it != value.objectValue().cend(); ++it)
            seed = qHashMulti(seed, it.key(), qHash(it.value()));
        return seed;
    case JSONValue::Kind::array:
        for (const JSONValue& element : value.arrayValue())
            seed = qHash(element, seed);
        return seed;
    case JSONValue::Kind::null:
        return seed;
    }
    return seed;
}
