#include "driver/host_parameters.h"

namespace
{
constexpr std::size_t kMaxFieldText = 255;

VARIANT Typed(VARTYPE vt)
{
    VARIANT value{};
    value.vt = vt;
    return value;
}
} // namespace

std::wstring FieldText(LPCWSTR text)
{
    std::wstring value = text != nullptr ? text : L"";
    if (value.size() > kMaxFieldText)
    {
        value.resize(kMaxFieldText);
    }
    return value;
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, const std::wstring& text)
{
    VARIANT value = Typed(VT_BSTR);
    value.bstrVal = const_cast<BSTR>(text.c_str());
    return node.WriteParameter(name, value);
}

QelResult SetTextParameter(CQelNode& node, LPCWSTR name, std::wstring& field, LPCWSTR text)
{
    field = FieldText(text);
    return WriteHostParameter(node, name, field);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int8_t number)
{
    VARIANT value = Typed(VT_I1);
    value.cVal = number;
    return node.WriteParameter(name, value);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint8_t number)
{
    VARIANT value = Typed(VT_UI1);
    value.bVal = number;
    return node.WriteParameter(name, value);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int16_t number)
{
    VARIANT value = Typed(VT_I2);
    value.iVal = number;
    return node.WriteParameter(name, value);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint16_t number)
{
    VARIANT value = Typed(VT_UI2);
    value.uiVal = number;
    return node.WriteParameter(name, value);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint32_t number)
{
    VARIANT value = Typed(VT_UI4);
    value.ulVal = number;
    return node.WriteParameter(name, value);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, std::wstring& field)
{
    VARIANT value = Typed(VT_BSTR);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = FieldText(value.bstrVal);
    }
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, int8_t& field)
{
    VARIANT value = Typed(VT_I1);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.cVal;
    }
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, uint8_t& field)
{
    VARIANT value = Typed(VT_UI1);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.bVal;
    }
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, int16_t& field)
{
    VARIANT value = Typed(VT_I2);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.iVal;
    }
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, uint16_t& field)
{
    VARIANT value = Typed(VT_UI2);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.uiVal;
    }
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, uint32_t& field)
{
    VARIANT value = Typed(VT_UI4);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.ulVal;
    }
}

void ReadHostFlag(CQelNode& node, LPCWSTR name, uint32_t& field)
{
    VARIANT value = Typed(VT_BOOL);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.boolVal == VARIANT_TRUE ? 1 : 0;
    }
}
