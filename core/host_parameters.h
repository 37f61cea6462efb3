// Reading and writing the host parameters of the plug-in's nodes. Each parameter has one VARIANT type,
// given here by the C++ type of its field: int8_t VT_I1, uint8_t VT_UI1, int16_t VT_I2, uint16_t
// VT_UI2, int32_t VT_I4, uint32_t VT_UI4, float VT_R4, double VT_R8, texts VT_BSTR. Texts live in fields of
// at most 255 characters.
#pragma once

#include <cstdint>
#include <string>

#include "host/qel_node.h"

// Levels of a node's status text (CNode::SetStatus).
enum : WORD
{
    STATUS_LEVEL_INFORMATION = 1,
    STATUS_LEVEL_WARNING = 2,
    STATUS_LEVEL_ERROR = 3,
};

// The text cut to the 255 characters of a text field; null gives an empty text.
std::wstring FieldText(LPCWSTR text);

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, const std::wstring& text);
// Cuts `text` into `field` and writes it as the text parameter `name`.
QelResult SetTextParameter(CQelNode& node, LPCWSTR name, std::wstring& field, LPCWSTR text);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int8_t value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint8_t value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int16_t value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint16_t value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int32_t value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint32_t value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, float value);
QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, double value);
// A VT_BOOL parameter: VARIANT_TRUE when `flag` is 1, VARIANT_FALSE otherwise.
QelResult WriteHostFlag(CQelNode& node, LPCWSTR name, uint32_t flag);

// When the host has the parameter in the field's type, the field takes it; otherwise it keeps its
// value.
void ReadHostParameter(CQelNode& node, LPCWSTR name, std::wstring& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, int8_t& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, uint8_t& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, int16_t& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, uint16_t& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, int32_t& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, uint32_t& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, float& field);
void ReadHostParameter(CQelNode& node, LPCWSTR name, double& field);
// A VT_BOOL parameter: 1 when it holds VARIANT_TRUE, 0 for any other value.
void ReadHostFlag(CQelNode& node, LPCWSTR name, uint32_t& field);
