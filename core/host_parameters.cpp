#include "core/host_parameters.h"

namespace
{
constexpr std::size_t kMaxFieldText = 255;

VARIANT Typed(VARTYPE vt)
{
    VARIANT value{};
    value.vt = vt;
    return value;
}

// The VARIANT type and member of each numeric field type.
template <typename T>
struct VariantOf;
template <>
struct VariantOf<int8_t>
{
    static constexpr VARTYPE vt = VT_I1;
    static constexpr int8_t VARIANT::*member = &VARIANT::cVal;
};
template <>
struct VariantOf<uint8_t>
{
    static constexpr VARTYPE vt = VT_UI1;
    static constexpr uint8_t VARIANT::*member = &VARIANT::bVal;
};
template <>
struct VariantOf<int16_t>
{
    static constexpr VARTYPE vt = VT_I2;
    static constexpr int16_t VARIANT::*member = &VARIANT::iVal;
};
template <>
struct VariantOf<uint16_t>
{
    static constexpr VARTYPE vt = VT_UI2;
    static constexpr uint16_t VARIANT::*member = &VARIANT::uiVal;
};
template <>
struct VariantOf<int32_t>
{
    static constexpr VARTYPE vt = VT_I4;
    static constexpr int32_t VARIANT::*member = &VARIANT::lVal;
};
template <>
struct VariantOf<uint32_t>
{
    static constexpr VARTYPE vt = VT_UI4;
    static constexpr uint32_t VARIANT::*member = &VARIANT::ulVal;
};
template <>
struct VariantOf<float>
{
    static constexpr VARTYPE vt = VT_R4;
    static constexpr float VARIANT::*member = &VARIANT::fltVal;
};
template <>
struct VariantOf<double>
{
    static constexpr VARTYPE vt = VT_R8;
    static constexpr double VARIANT::*member = &VARIANT::dblVal;
};

template <typename T>
QelResult WriteNumber(CQelNode& node, LPCWSTR name, T number)
{
    VARIANT value = Typed(VariantOf<T>::vt);
    value.*VariantOf<T>::member = number;
    return node.WriteParameter(name, value);
}

template <typename T>
void ReadNumber(CQelNode& node, LPCWSTR name, T& field)
{
    VARIANT value = Typed(VariantOf<T>::vt);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.*VariantOf<T>::member;
    }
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
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint8_t number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int16_t number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint16_t number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, int32_t number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, uint32_t number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, float number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostParameter(CQelNode& node, LPCWSTR name, double number)
{
    return WriteNumber(node, name, number);
}

QelResult WriteHostFlag(CQelNode& node, LPCWSTR name, uint32_t flag)
{
    VARIANT value = Typed(VT_BOOL);
    value.boolVal = flag == 1 ? VARIANT_TRUE : VARIANT_FALSE;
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
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, uint8_t& field)
{
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, int16_t& field)
{
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, uint16_t& field)
{
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, int32_t& field)
{
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, uint32_t& field)
{
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, float& field)
{
    ReadNumber(node, name, field);
}

void ReadHostParameter(CQelNode& node, LPCWSTR name, double& field)
{
    ReadNumber(node, name, field);
}

void ReadHostFlag(CQelNode& node, LPCWSTR name, uint32_t& field)
{
    VARIANT value = Typed(VT_BOOL);
    if (node.ReadParameter(name, value) >= 0)
    {
        field = value.boolVal == VARIANT_TRUE ? 1 : 0;
    }
}
