#include "zeb-host/tree_output.h"

#include <cmath>
#include <cstdio>

#include "host/qel_text.h"
#include "host/qel_variant.h"

namespace
{
std::string Utf8(const std::wstring& text)
{
    return QelToUtf8(text);
}

std::string Real(double value)
{
    return QelFormatReal(value);
}

std::string Hex(const std::vector<BYTE>& bytes)
{
    return QelFormatHex(bytes.data(), bytes.size());
}

std::string SensorMode(ET_SENSOR_MODE mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", mode);
    return text;
}

std::string Direction(int direction)
{
    switch (direction)
    {
    case DataDirectionInput:
        return "input";
    case DataDirectionOutput:
        return "output";
    default:
        return "direction " + std::to_string(direction);
    }
}

void WriteNodeText(std::ostream& out, const QelDocumentNode& node, int depth)
{
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    const QelNodeFields& f = node.fields;
    out << indent << "[" << f.id << "] " << Utf8(f.name) << "  kind " << f.kind << ", user type "
        << f.userType << ", " << (f.active ? "active" : "inactive") << ", " << (f.valid ? "valid" : "invalid")
        << '\n';
    const std::string more = indent + "    ";
    if (!f.comment.empty())
    {
        out << more << "comment: " << Utf8(f.comment) << '\n';
    }
    if (f.statusLevel != 0 || !f.statusText.empty())
    {
        out << more << "status " << f.statusLevel << ": " << Utf8(f.statusText) << '\n';
    }
    if (f.hasSampleRate)
    {
        out << more << "sample rate: " << Real(f.sampleRate) << " Hz (flag " << f.sampleRateFlag << ")\n";
    }
    for (const QelParameter& parameter : f.parameters)
    {
        out << more << "parameter " << Utf8(parameter.name) << " " << QelTypeName(parameter.type) << " = "
            << Utf8(QelFormatValue(parameter)) << '\n';
    }
    if (f.isPacket)
    {
        const QelDataFormatData& d = node.format;
        out << more << "packet: " << Direction(f.direction) << ", data type " << d.dataType << ", binary "
            << Real(d.binaryMin) << ".." << Real(d.binaryMax) << ", physical " << Real(d.physicalMin) << ".."
            << Real(d.physicalMax) << " " << Utf8(d.physicalUnit) << ", sensor " << Real(d.sensorMin) << ".."
            << Real(d.sensorMax) << (d.userSensorRange ? " (user's choice)" : "") << ", sensor mode "
            << SensorMode(d.sensorMode) << ", no value " << (d.noValue.empty() ? "none" : Hex(d.noValue))
            << '\n';
    }
    for (const QelDocumentNode& child : node.children)
    {
        WriteNodeText(out, child, depth + 1);
    }
}

// ---- JSON ------------------------------------------------------------------------------------------

std::string JsonString(const std::wstring& text)
{
    std::string out = "\"";
    for (const char c : Utf8(text))
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (byte < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
        else
        {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    return std::isfinite(value) ? Real(value) : "null";
}

std::string JsonFlag(bool value)
{
    return value ? "true" : "false";
}

class JsonObject
{
public:
    JsonObject(std::ostream& out, int depth) : m_Out(out), m_Indent(static_cast<size_t>(depth) * 2, ' ')
    {
        m_Out << "{";
    }
    ~JsonObject() { m_Out << "\n" << m_Indent << "}"; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    // Starts the member; the caller writes the value.
    std::ostream& Key(const char* name)
    {
        m_Out << (m_First ? "\n" : ",\n") << m_Indent << "  \"" << name << "\": ";
        m_First = false;
        return m_Out;
    }

private:
    std::ostream& m_Out;
    std::string m_Indent;
    bool m_First = true;
};

void WriteNodeJson(std::ostream& out, const QelDocumentNode& node, int depth);

void WriteChildrenJson(std::ostream& out, const QelDocumentNode& node, int depth)
{
    out << "[";
    const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
    for (size_t i = 0; i < node.children.size(); ++i)
    {
        out << (i == 0 ? "\n" : ",\n") << indent;
        WriteNodeJson(out, node.children[i], depth + 1);
    }
    out << (node.children.empty() ? "]" : "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + "]");
}

void WritePacketJson(std::ostream& out, const QelDocumentNode& node, int depth)
{
    const QelDataFormatData& d = node.format;
    JsonObject packet(out, depth);
    packet.Key("direction") << node.fields.direction;
    packet.Key("dataType") << d.dataType;
    packet.Key("binaryMin") << JsonNumber(d.binaryMin);
    packet.Key("binaryMax") << JsonNumber(d.binaryMax);
    packet.Key("physicalMin") << JsonNumber(d.physicalMin);
    packet.Key("physicalMax") << JsonNumber(d.physicalMax);
    packet.Key("unit") << JsonString(d.physicalUnit);
    packet.Key("sensorMin") << JsonNumber(d.sensorMin);
    packet.Key("sensorMax") << JsonNumber(d.sensorMax);
    packet.Key("sensorMode") << d.sensorMode;
    packet.Key("userSensorRange") << JsonFlag(d.userSensorRange);
    packet.Key("noValue") << '"' << Hex(d.noValue) << '"';
}

void WriteNodeJson(std::ostream& out, const QelDocumentNode& node, int depth)
{
    const QelNodeFields& f = node.fields;
    JsonObject object(out, depth);
    object.Key("id") << f.id;
    object.Key("kind") << f.kind;
    object.Key("userType") << f.userType;
    object.Key("name") << JsonString(f.name);
    object.Key("comment") << JsonString(f.comment);
    object.Key("statusLevel") << f.statusLevel;
    object.Key("status") << JsonString(f.statusText);
    object.Key("active") << JsonFlag(f.active);
    object.Key("valid") << JsonFlag(f.valid);
    object.Key("sampleRate") << (f.hasSampleRate ? JsonNumber(f.sampleRate) : "null");
    object.Key("sampleRateFlag") << f.sampleRateFlag;
    std::ostream& parameters = object.Key("parameters");
    parameters << "[";
    bool first = true;
    for (const QelParameter& parameter : f.parameters)
    {
        parameters << (first ? "" : ", ") << "{\"name\": " << JsonString(parameter.name) << ", \"type\": \""
                   << QelTypeName(parameter.type)
                   << "\", \"value\": " << JsonString(QelFormatValue(parameter)) << "}";
        first = false;
    }
    parameters << "]";
    if (f.isPacket)
    {
        WritePacketJson(object.Key("packet"), node, depth + 1);
    }
    else
    {
        object.Key("packet") << "null";
    }
    WriteChildrenJson(object.Key("children"), node, depth + 1);
}
} // namespace

void WriteTreeText(std::ostream& out, const std::wstring& identifier, const QelDocumentNode& root)
{
    out << "configuration " << Utf8(identifier)
        << (root.fields.name.empty() ? "" : " " + Utf8(root.fields.name)) << '\n';
    if (root.fields.statusLevel != 0 || !root.fields.statusText.empty())
    {
        out << "    status " << root.fields.statusLevel << ": " << Utf8(root.fields.statusText) << '\n';
    }
    for (const QelDocumentNode& child : root.children)
    {
        WriteNodeText(out, child, 0);
    }
}

void WriteTreeJson(std::ostream& out, const std::wstring& identifier, const QelDocumentNode& root)
{
    {
        JsonObject object(out, 0);
        object.Key("identifier") << JsonString(identifier);
        object.Key("name") << JsonString(root.fields.name);
        object.Key("statusLevel") << root.fields.statusLevel;
        object.Key("status") << JsonString(root.fields.statusText);
        WriteChildrenJson(object.Key("children"), root, 1);
    }
    out << '\n';
}
