#include "host/qel_schema.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/qel_file.h"
#include "host/qel_text.h"
#include "host/qel_variant.h"

namespace qelxml
{
namespace
{
constexpr const char* kRootElement = "qelConfiguration";
constexpr const char* kNodeElement = "node";
constexpr const char* kParameterElement = "parameter";
constexpr const char* kPacketElement = "packet";
constexpr const char* kFormatVersion = "1";

std::string Quoted(const char* text)
{
    return std::string("'") + text + "'";
}

std::wstring Text(pugi::xml_attribute attribute)
{
    return QelFromUtf8(attribute.value());
}

void SetText(pugi::xml_node element, const char* name, std::wstring_view text)
{
    element.append_attribute(name).set_value(QelToUtf8(text).c_str());
}

void SetReal(pugi::xml_node element, const char* name, double value)
{
    element.append_attribute(name).set_value(QelFormatReal(value).c_str());
}

void SetFlag(pugi::xml_node element, const char* name, bool value)
{
    element.append_attribute(name).set_value(value ? "true" : "false");
}

// Reads the attributes of one element; the first problem is kept in `error`, naming the element.
class AttributeReader
{
public:
    AttributeReader(pugi::xml_node element, std::string what, std::string& error)
        : m_Element(element), m_What(std::move(what)), m_Error(error)
    {
    }

    bool Ok() const { return m_Ok; }

    void Unsigned(const char* name, uint64_t maximum, bool required, uint64_t& value)
    {
        const pugi::xml_attribute attribute = m_Element.attribute(name);
        if (!attribute)
        {
            if (required)
            {
                Fail(std::string("lacks the attribute ") + name);
            }
            return;
        }
        int64_t number = 0;
        if (!QelParseInteger(attribute.value(), number) || number < 0 ||
            static_cast<uint64_t>(number) > maximum)
        {
            Fail(std::string("has ") + name + "=" + Quoted(attribute.value()) + ", not a number 0.." +
                 std::to_string(maximum));
            return;
        }
        value = static_cast<uint64_t>(number);
    }

    template <typename Field>
    void Unsigned(const char* name, bool required, Field& field)
    {
        uint64_t value = field;
        Unsigned(name, static_cast<uint64_t>(static_cast<Field>(~Field{0})), required, value);
        field = static_cast<Field>(value);
    }

    void Integer(const char* name, int& field)
    {
        const pugi::xml_attribute attribute = m_Element.attribute(name);
        int64_t number = 0;
        if (attribute &&
            (!QelParseInteger(attribute.value(), number) || number < INT32_MIN || number > INT32_MAX))
        {
            Fail(std::string("has ") + name + "=" + Quoted(attribute.value()) + ", not a 32-bit number");
            return;
        }
        if (attribute)
        {
            field = static_cast<int>(number);
        }
    }

    void Real(const char* name, double& field)
    {
        const pugi::xml_attribute attribute = m_Element.attribute(name);
        if (attribute && !QelParseReal(attribute.value(), field))
        {
            Fail(std::string("has ") + name + "=" + Quoted(attribute.value()) + ", not a number");
        }
    }

    void Flag(const char* name, bool& field)
    {
        const pugi::xml_attribute attribute = m_Element.attribute(name);
        if (!attribute)
        {
            return;
        }
        const std::string_view value = attribute.value();
        if (value == "true" || value == "false")
        {
            field = value == "true";
        }
        else
        {
            Fail(std::string("has ") + name + "=" + Quoted(attribute.value()) + ", not true or false");
        }
    }

    void Fail(const std::string& problem)
    {
        if (m_Ok)
        {
            m_Error = m_What + " " + problem;
            m_Ok = false;
        }
    }

private:
    pugi::xml_node m_Element;
    std::string m_What;
    std::string& m_Error;
    bool m_Ok = true;
};

void ReadBaseFields(pugi::xml_node element, QelNodeFields& fields, AttributeReader& reader)
{
    fields.name = Text(element.attribute("name"));
    fields.statusText = Text(element.attribute("status"));
    fields.statusLevel = 0;
    reader.Unsigned("statusLevel", false, fields.statusLevel);
}

void WriteBaseFields(pugi::xml_node element, const QelNodeFields& fields)
{
    SetText(element, "name", fields.name);
    if (fields.statusLevel != 0 || !fields.statusText.empty())
    {
        element.append_attribute("statusLevel").set_value(fields.statusLevel);
        SetText(element, "status", fields.statusText);
    }
}

bool ReadParameter(pugi::xml_node element, QelParameter& parameter, AttributeReader& reader)
{
    const pugi::xml_attribute name = element.attribute("name");
    const pugi::xml_attribute type = element.attribute("type");
    const pugi::xml_attribute value = element.attribute("value");
    if (!name || name.value()[0] == '\0' || !type || !value)
    {
        reader.Fail("has a parameter without name, type or value");
        return false;
    }
    VARTYPE vt = VT_EMPTY;
    if (!QelTypeFromName(type.value(), vt))
    {
        reader.Fail(std::string("has parameter ") + Quoted(name.value()) + " of unknown type " +
                    Quoted(type.value()));
        return false;
    }
    if (!QelParseValue(vt, Text(value), parameter))
    {
        reader.Fail(std::string("has parameter ") + Quoted(name.value()) + " whose value " +
                    Quoted(value.value()) + " is no " + type.value());
        return false;
    }
    parameter.name = Text(name);
    return true;
}

bool ReadPacket(pugi::xml_node element, QelNodeFields& fields, QelDataFormatData& format,
                const std::string& node, std::string& error)
{
    AttributeReader reader(element, "the packet of " + node, error);
    fields.isPacket = true;
    reader.Integer("direction", fields.direction);
    reader.Unsigned("dataType", false, format.dataType);
    reader.Real("binaryMin", format.binaryMin);
    reader.Real("binaryMax", format.binaryMax);
    reader.Real("physicalMin", format.physicalMin);
    reader.Real("physicalMax", format.physicalMax);
    format.physicalUnit = Text(element.attribute("unit"));
    reader.Real("sensorMin", format.sensorMin);
    reader.Real("sensorMax", format.sensorMax);
    reader.Unsigned("sensorMode", false, format.sensorMode);
    reader.Flag("userSensorRange", format.userSensorRange);
    if (!QelParseHex(element.attribute("noValue").value(), format.noValue))
    {
        reader.Fail(std::string("has noValue=") + Quoted(element.attribute("noValue").value()) +
                    ", not hexadecimal bytes");
    }
    return reader.Ok();
}

void WritePacket(pugi::xml_node element, const QelNodeFields& fields, const QelDataFormatData& format)
{
    element.append_attribute("direction").set_value(fields.direction);
    element.append_attribute("dataType").set_value(format.dataType);
    SetReal(element, "binaryMin", format.binaryMin);
    SetReal(element, "binaryMax", format.binaryMax);
    SetReal(element, "physicalMin", format.physicalMin);
    SetReal(element, "physicalMax", format.physicalMax);
    SetText(element, "unit", format.physicalUnit);
    SetReal(element, "sensorMin", format.sensorMin);
    SetReal(element, "sensorMax", format.sensorMax);
    char mode[16];
    std::snprintf(mode, sizeof mode, "0x%X", format.sensorMode);
    element.append_attribute("sensorMode").set_value(mode);
    SetFlag(element, "userSensorRange", format.userSensorRange);
    element.append_attribute("noValue").set_value(
        QelFormatHex(format.noValue.data(), format.noValue.size()).c_str());
}

// Only elements may stand between elements (comments and processing instructions are not parsed).
bool HasText(pugi::xml_node element)
{
    for (const pugi::xml_node child : element.children())
    {
        if (child.type() != pugi::node_element)
        {
            return true;
        }
    }
    return false;
}

// Checks every node element below the root in file order. Iterative, so that no recursion depth
// comes from the file; the depth limit then bounds every later walk of the tree.
bool CheckNodes(pugi::xml_node root, DWORD& maxId, std::string& error)
{
    std::set<DWORD> ids;
    unsigned depth = 1;
    pugi::xml_node element = root.child(kNodeElement);
    while (element)
    {
        if (depth > kQelMaxNodeDepth)
        {
            const pugi::xml_attribute id = element.attribute("id");
            error = (id ? std::string("node ") + id.value() : std::string("a node")) + " lies " +
                    std::to_string(depth) + " levels deep; nodes nest at most " +
                    std::to_string(kQelMaxNodeDepth) + " levels deep";
            return false;
        }
        QelNodeFields fields;
        QelDataFormatData format;
        if (!ReadNode(element, fields, format, error))
        {
            return false;
        }
        if (!ids.insert(fields.id).second)
        {
            error = "node id " + std::to_string(fields.id) + " occurs more than once";
            return false;
        }
        maxId = std::max(maxId, fields.id);
        // The next node element in file order: the first child, else the next sibling of this node
        // or of the nearest ancestor that has one.
        pugi::xml_node next = element.child(kNodeElement);
        if (next)
        {
            ++depth;
        }
        while (!next && element != root)
        {
            next = element.next_sibling(kNodeElement);
            if (!next)
            {
                element = element.parent();
                --depth;
            }
        }
        element = next;
    }
    return true;
}

class StringWriter : public pugi::xml_writer
{
public:
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
};
} // namespace

bool LoadDocument(const std::string& path, pugi::xml_document& document, DWORD& maxId, std::string& error)
{
    std::string bytes;
    if (!QelReadFile(path, bytes, error))
    {
        return false;
    }
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!parsed)
    {
        error = std::string("malformed XML at byte ") + std::to_string(parsed.offset) + ": " +
                parsed.description();
        return false;
    }
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), kRootElement) != 0)
    {
        error = std::string("the root element is ") + Quoted(root.name()) + ", not " + Quoted(kRootElement);
        return false;
    }
    if (std::strcmp(root.attribute("format").value(), kFormatVersion) != 0)
    {
        error = std::string("unknown format ") + Quoted(root.attribute("format").value());
        return false;
    }
    if (!root.attribute("identifier"))
    {
        error = "the root element lacks the plug-in identifier";
        return false;
    }
    AttributeReader reader(root, "the root element", error);
    QelNodeFields fields;
    ReadBaseFields(root, fields, reader);
    for (const pugi::xml_node child : root.children())
    {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), kNodeElement) != 0)
        {
            reader.Fail("holds something other than node elements");
        }
    }
    if (!reader.Ok())
    {
        return false;
    }
    maxId = 0;
    return CheckNodes(root, maxId, error);
}

bool SaveDocument(const pugi::xml_document& document, const std::string& path, std::string& error)
{
    StringWriter writer;
    document.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return QelReplaceFile(path, writer.text, error);
}

pugi::xml_node NewDocument(pugi::xml_document& document, std::wstring_view identifier)
{
    document.reset();
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = document.append_child(kRootElement);
    root.append_attribute("format").set_value(kFormatVersion);
    SetText(root, "identifier", identifier);
    return root;
}

pugi::xml_node Root(const pugi::xml_document& document)
{
    return document.document_element();
}

std::wstring Identifier(pugi::xml_node root)
{
    return Text(root.attribute("identifier"));
}

bool IsNode(pugi::xml_node element)
{
    return element.type() == pugi::node_element && std::strcmp(element.name(), kNodeElement) == 0;
}

DWORD NodeId(pugi::xml_node element)
{
    return element.attribute("id").as_uint();
}

void ReadRoot(pugi::xml_node root, QelNodeFields& fields)
{
    std::string ignored;
    AttributeReader reader(root, "the root element", ignored);
    fields = QelNodeFields{};
    ReadBaseFields(root, fields, reader);
}

void WriteRoot(pugi::xml_node root, const QelNodeFields& fields)
{
    const std::wstring identifier = Identifier(root);
    root.remove_attributes();
    root.append_attribute("format").set_value(kFormatVersion);
    SetText(root, "identifier", identifier);
    WriteBaseFields(root, fields);
}

bool ReadNode(pugi::xml_node element, QelNodeFields& fields, QelDataFormatData& format, std::string& error)
{
    const pugi::xml_attribute idAttribute = element.attribute("id");
    const std::string node = idAttribute ? std::string("node ") + idAttribute.value() : "a node";
    AttributeReader reader(element, node, error);
    fields = QelNodeFields{};
    format = QelDataFormatData{};
    uint64_t id = 0;
    reader.Unsigned("id", UINT32_MAX, true, id);
    if (reader.Ok() && id == 0)
    {
        reader.Fail("has id 0");
    }
    fields.id = static_cast<DWORD>(id);
    reader.Unsigned("kind", true, fields.kind);
    reader.Unsigned("userType", true, fields.userType);
    ReadBaseFields(element, fields, reader);
    fields.comment = Text(element.attribute("comment"));
    reader.Flag("active", fields.active);
    reader.Flag("valid", fields.valid);
    if (element.attribute("sampleRate"))
    {
        fields.hasSampleRate = true;
        reader.Real("sampleRate", fields.sampleRate);
        reader.Integer("sampleRateFlag", fields.sampleRateFlag);
    }
    if (HasText(element))
    {
        reader.Fail("holds text");
    }
    for (const pugi::xml_node child : element.children())
    {
        if (!reader.Ok())
        {
            break;
        }
        const bool isParameter = std::strcmp(child.name(), kParameterElement) == 0;
        if ((isParameter || std::strcmp(child.name(), kPacketElement) == 0) && child.first_child())
        {
            // Besides being no part of the schema, nested elements here would not be depth-checked.
            reader.Fail(std::string("holds something inside its ") + child.name() + " element");
            break;
        }
        if (isParameter)
        {
            QelParameter parameter;
            if (!ReadParameter(child, parameter, reader))
            {
                break;
            }
            for (const QelParameter& other : fields.parameters)
            {
                if (other.name == parameter.name)
                {
                    reader.Fail("has parameter " + Quoted(child.attribute("name").value()) + " twice");
                }
            }
            fields.parameters.push_back(std::move(parameter));
        }
        else if (std::strcmp(child.name(), kPacketElement) == 0)
        {
            if (fields.isPacket)
            {
                reader.Fail("has two packet elements");
            }
            else if (!ReadPacket(child, fields, format, node, error))
            {
                return false;
            }
        }
        else if (std::strcmp(child.name(), kNodeElement) != 0)
        {
            reader.Fail("holds an unknown element " + Quoted(child.name()));
        }
    }
    return reader.Ok();
}

void WriteNode(pugi::xml_node element, const QelNodeFields& fields, const QelDataFormatData& format)
{
    element.remove_attributes();
    for (pugi::xml_node child = element.first_child(); child;)
    {
        const pugi::xml_node next = child.next_sibling();
        if (!IsNode(child))
        {
            element.remove_child(child);
        }
        child = next;
    }
    element.append_attribute("id").set_value(fields.id);
    element.append_attribute("kind").set_value(fields.kind);
    element.append_attribute("userType").set_value(fields.userType);
    WriteBaseFields(element, fields);
    if (!fields.comment.empty())
    {
        SetText(element, "comment", fields.comment);
    }
    SetFlag(element, "active", fields.active);
    SetFlag(element, "valid", fields.valid);
    if (fields.hasSampleRate)
    {
        SetReal(element, "sampleRate", fields.sampleRate);
        element.append_attribute("sampleRateFlag").set_value(fields.sampleRateFlag);
    }
    // Own data comes before the child nodes.
    const pugi::xml_node firstChild = element.first_child();
    auto insert = [&](const char* name)
    { return firstChild ? element.insert_child_before(name, firstChild) : element.append_child(name); };
    for (const QelParameter& parameter : fields.parameters)
    {
        pugi::xml_node child = insert(kParameterElement);
        SetText(child, "name", parameter.name);
        child.append_attribute("type").set_value(QelTypeName(parameter.type));
        SetText(child, "value", QelFormatValue(parameter));
    }
    if (fields.isPacket)
    {
        WritePacket(insert(kPacketElement), fields, format);
    }
}

pugi::xml_node AppendNode(pugi::xml_node parent)
{
    return parent.append_child(kNodeElement);
}

std::string KeepSubtree(pugi::xml_node element)
{
    StringWriter writer;
    element.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.text;
}

void AppendKept(pugi::xml_node parent, const std::string& kept)
{
    parent.append_buffer(kept.data(), kept.size(), pugi::parse_default, pugi::encoding_utf8);
}
} // namespace qelxml
