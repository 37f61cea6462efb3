// The configuration file: its XML schema, reading and checking it, and writing it atomically. The one
// place that knows element and attribute names; the node classes and QelDocument both go through it.
//
// <?xml version="1.0" encoding="UTF-8"?>
// <qelConfiguration format="1" identifier="7A3E19C2-..." name="" statusLevel="1" status="...">
//   <node id="1" kind="16" userType="3" name="ZEB20-1-LNK4" comment="..." statusLevel="2"
//         status="..." active="true" valid="true" sampleRate="10" sampleRateFlag="0">
//     <parameter name="baudrate" type="VT_I2" value="7"/>
//     <packet direction="1" dataType="4" binaryMin="-4095" binaryMax="4095" physicalMin="-10"
//             physicalMax="10" unit="V" sensorMin="-10" sensorMax="10" sensorMode="0x4010005"
//             userSensorRange="false" noValue="FF07"/>
//     <node ...>...</node>           children, in their order
//   </node>
// </qelConfiguration>
//
// Required: the root's format and identifier, a node's id (1 .. 2^32-1, unique in the file), kind and
// userType (0 .. 65535), a parameter's name (unique in its node), type (VT_I1 .. VT_BSTR) and value.
// Everything else is optional with these defaults: texts empty, statusLevel 0 (no status), active
// and valid true, no sample rate, numbers 0, userSensorRange false, no packet element (not a
// packet). Flags are "true" or "false"; reals are written in their shortest exact form; noValue is
// the no-value bytes in hexadecimal, in order. Parameter and packet elements are empty. Any other
// element, or text between elements, makes the file malformed; unknown attributes are ignored.
// Node elements nest at most kQelMaxNodeDepth deep (qel_node_record.h).
#pragma once

#include <string>

#include <pugixml.hpp>

#include "host/qel_node_record.h"

// A node's element, handed to the node's ReadPropertyList, ReadParameterList and ReadChildNodeList
// while its configuration loads.
class CQelXmlElement
{
public:
    explicit CQelXmlElement(pugi::xml_node node) : m_Node(node) {}
    pugi::xml_node Node() const { return m_Node; }

private:
    pugi::xml_node m_Node;
};

namespace qelxml
{
// Reads (see qel_file.h) and checks the whole file; `maxId` is the largest node id in it (0 without
// nodes). False with a reason in `error` for a missing, unreadable or malformed file and for a path
// that is no regular file, which is refused before any parsing.
bool LoadDocument(const std::string& path, pugi::xml_document& document, DWORD& maxId, std::string& error);
// Replaces the file that `path` stands for atomically (see qel_file.h).
bool SaveDocument(const pugi::xml_document& document, const std::string& path, std::string& error);
// Makes the root element of an empty document.
pugi::xml_node NewDocument(pugi::xml_document& document, std::wstring_view identifier);

pugi::xml_node Root(const pugi::xml_document& document);
std::wstring Identifier(pugi::xml_node root);
bool IsNode(pugi::xml_node element);
DWORD NodeId(pugi::xml_node element); // of a checked node element

// The configuration's own fields (name and status).
void ReadRoot(pugi::xml_node root, QelNodeFields& fields);
void WriteRoot(pugi::xml_node root, const QelNodeFields& fields);
// A node's fields and data format, not its children. Reading fails only for an element that
// LoadDocument would refuse.
bool ReadNode(pugi::xml_node element, QelNodeFields& fields, QelDataFormatData& format, std::string& error);
// Replaces the element's attributes, parameters and packet; child nodes stay where they are.
void WriteNode(pugi::xml_node element, const QelNodeFields& fields, const QelDataFormatData& format);
pugi::xml_node AppendNode(pugi::xml_node parent);

// A node element with its subtree as text, and back at the end of a parent's children.
std::string KeepSubtree(pugi::xml_node element);
void AppendKept(pugi::xml_node parent, const std::string& kept);
} // namespace qelxml
