#include "zeb-host/tree_output.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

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

using Json = nlohmann::ordered_json; // members in the order written

// Integral values as integers ("10", not "10.0"), as the text output writes them; non-finite ones
// have no JSON number and become null.
Json JsonNumber(double value)
{
    if (!std::isfinite(value))
    {
        return nullptr;
    }
    if (std::trunc(value) == value && std::fabs(value) < 0x1p53)
    {
        return static_cast<int64_t>(value);
    }
    return value;
}

Json PacketJson(const QelDocumentNode& node)
{
    const QelDataFormatData& d = node.format;
    return Json{{"direction", node.fields.direction},
                {"dataType", d.dataType},
                {"binaryMin", JsonNumber(d.binaryMin)},
                {"binaryMax", JsonNumber(d.binaryMax)},
                {"physicalMin", JsonNumber(d.physicalMin)},
                {"physicalMax", JsonNumber(d.physicalMax)},
                {"unit", Utf8(d.physicalUnit)},
                {"sensorMin", JsonNumber(d.sensorMin)},
                {"sensorMax", JsonNumber(d.sensorMax)},
                {"sensorMode", d.sensorMode},
                {"userSensorRange", d.userSensorRange},
                {"noValue", Hex(d.noValue)}};
}

Json ChildrenJson(const QelDocumentNode& node);

Json NodeJson(const QelDocumentNode& node)
{
    const QelNodeFields& f = node.fields;
    Json parameters = Json::array();
    for (const QelParameter& parameter : f.parameters)
    {
        parameters.push_back({{"name", Utf8(parameter.name)},
                              {"type", QelTypeName(parameter.type)},
                              {"value", Utf8(QelFormatValue(parameter))}});
    }
    return Json{{"id", f.id},
                {"kind", f.kind},
                {"userType", f.userType},
                {"name", Utf8(f.name)},
                {"comment", Utf8(f.comment)},
                {"statusLevel", f.statusLevel},
                {"status", Utf8(f.statusText)},
                {"active", f.active},
                {"valid", f.valid},
                {"sampleRate", f.hasSampleRate ? JsonNumber(f.sampleRate) : Json(nullptr)},
                {"sampleRateFlag", f.sampleRateFlag},
                {"parameters", std::move(parameters)},
                {"packet", f.isPacket ? PacketJson(node) : Json(nullptr)},
                {"children", ChildrenJson(node)}};
}

Json ChildrenJson(const QelDocumentNode& node)
{
    Json children = Json::array();
    for (const QelDocumentNode& child : node.children)
    {
        children.push_back(NodeJson(child));
    }
    return children;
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
    const Json tree{{"identifier", Utf8(identifier)},
                    {"name", Utf8(root.fields.name)},
                    {"statusLevel", root.fields.statusLevel},
                    {"status", Utf8(root.fields.statusText)},
                    {"children", ChildrenJson(root)}};
    // A text that is no valid UTF-8 keeps its place, its bad bytes replaced by U+FFFD.
    out << tree.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}
