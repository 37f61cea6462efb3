#include "host/qel_variant.h"

#include <cfloat>
#include <cmath>
#include <strings.h>

#include "host/qel_text.h"

namespace
{
struct TypeInfo
{
    VARTYPE type;
    const char* name;
    int64_t minimum; // integer types only
    int64_t maximum;
};

constexpr TypeInfo kTypes[] = {
    {VT_I1, "VT_I1", INT8_MIN, INT8_MAX},
    {VT_UI1, "VT_UI1", 0, UINT8_MAX},
    {VT_I2, "VT_I2", INT16_MIN, INT16_MAX},
    {VT_UI2, "VT_UI2", 0, UINT16_MAX},
    {VT_I4, "VT_I4", INT32_MIN, INT32_MAX},
    {VT_UI4, "VT_UI4", 0, UINT32_MAX},
    {VT_R4, "VT_R4", 0, 0},
    {VT_R8, "VT_R8", 0, 0},
    {VT_BOOL, "VT_BOOL", 0, 0},
    {VT_BSTR, "VT_BSTR", 0, 0},
};

const TypeInfo* Find(VARTYPE type)
{
    for (const TypeInfo& info : kTypes)
    {
        if (info.type == type)
        {
            return &info;
        }
    }
    return nullptr;
}

bool IsIntegerType(VARTYPE type)
{
    return type != VT_R4 && type != VT_R8 && type != VT_BSTR;
}

// Sets the VARIANT member of an integer type; the value is known to fit.
void SetInteger(VARIANT& value, int64_t number)
{
    switch (value.vt)
    {
    case VT_I1:
        value.cVal = static_cast<int8_t>(number);
        break;
    case VT_UI1:
        value.bVal = static_cast<uint8_t>(number);
        break;
    case VT_I2:
        value.iVal = static_cast<int16_t>(number);
        break;
    case VT_UI2:
        value.uiVal = static_cast<uint16_t>(number);
        break;
    case VT_I4:
        value.lVal = static_cast<int32_t>(number);
        break;
    case VT_UI4:
        value.ulVal = static_cast<uint32_t>(number);
        break;
    default:
        break;
    }
}

bool IntegerFromReal(double real, const TypeInfo& target, int64_t& number)
{
    if (!std::isfinite(real) || std::trunc(real) != real || real < static_cast<double>(target.minimum) ||
        real > static_cast<double>(target.maximum))
    {
        return false;
    }
    number = static_cast<int64_t>(real);
    return true;
}

void Assign(QelParameter& parameter, VARTYPE type, int64_t integer, double real, std::wstring text)
{
    parameter.type = type;
    parameter.integer = integer;
    parameter.real = real;
    parameter.text = std::move(text);
}
} // namespace

bool QelIsParameterType(VARTYPE type)
{
    return Find(type) != nullptr;
}

const char* QelTypeName(VARTYPE type)
{
    const TypeInfo* info = Find(type);
    return info != nullptr ? info->name : nullptr;
}

bool QelTypeFromName(std::string_view name, VARTYPE& type)
{
    for (const TypeInfo& info : kTypes)
    {
        const std::string_view full = info.name;
        const std::string_view shortName = full.substr(3);
        for (const std::string_view candidate : {full, shortName})
        {
            if (candidate.size() == name.size() &&
                strncasecmp(candidate.data(), name.data(), name.size()) == 0)
            {
                type = info.type;
                return true;
            }
        }
    }
    return false;
}

bool QelStoreVariant(const VARIANT& value, QelParameter& parameter)
{
    switch (value.vt)
    {
    case VT_I1:
        Assign(parameter, value.vt, value.cVal, 0.0, {});
        return true;
    case VT_UI1:
        Assign(parameter, value.vt, value.bVal, 0.0, {});
        return true;
    case VT_I2:
        Assign(parameter, value.vt, value.iVal, 0.0, {});
        return true;
    case VT_UI2:
        Assign(parameter, value.vt, value.uiVal, 0.0, {});
        return true;
    case VT_I4:
        Assign(parameter, value.vt, value.lVal, 0.0, {});
        return true;
    case VT_UI4:
        Assign(parameter, value.vt, value.ulVal, 0.0, {});
        return true;
    case VT_R4:
        Assign(parameter, value.vt, 0, value.fltVal, {});
        return true;
    case VT_R8:
        Assign(parameter, value.vt, 0, value.dblVal, {});
        return true;
    case VT_BOOL:
        Assign(parameter, value.vt, value.boolVal != 0 ? VARIANT_TRUE : VARIANT_FALSE, 0.0, {});
        return true;
    case VT_BSTR:
        Assign(parameter, value.vt, 0, 0.0, value.bstrVal != nullptr ? value.bstrVal : L"");
        return true;
    default:
        return false;
    }
}

bool QelLoadVariant(QelParameter& parameter, VARIANT& value)
{
    const TypeInfo* target = Find(value.vt);
    if (target == nullptr || !QelIsParameterType(parameter.type))
    {
        return false;
    }
    if (value.vt == VT_BSTR || parameter.type == VT_BSTR)
    {
        if (value.vt != parameter.type)
        {
            return false;
        }
        parameter.readCopy = parameter.text;
        value.bstrVal = parameter.readCopy.data();
        return true;
    }
    const bool sourceIsReal = !IsIntegerType(parameter.type);
    const double real = sourceIsReal ? parameter.real : static_cast<double>(parameter.integer);
    switch (value.vt)
    {
    case VT_BOOL:
        value.boolVal = real == -1.0 ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case VT_R8:
        value.dblVal = real;
        return true;
    case VT_R4:
        if (std::isfinite(real) && std::fabs(real) > FLT_MAX)
        {
            return false;
        }
        value.fltVal = static_cast<float>(real);
        return true;
    default:
        break;
    }
    int64_t number = parameter.integer;
    if (sourceIsReal ? !IntegerFromReal(real, *target, number)
                     : number < target->minimum || number > target->maximum)
    {
        return false;
    }
    SetInteger(value, number);
    return true;
}

std::wstring QelFormatValue(const QelParameter& parameter)
{
    switch (parameter.type)
    {
    case VT_BSTR:
        return parameter.text;
    case VT_BOOL:
        return parameter.integer == VARIANT_TRUE ? L"true" : L"false";
    case VT_R4:
    case VT_R8:
        return QelFromUtf8(parameter.type == VT_R4 ? QelFormatFloat(static_cast<float>(parameter.real))
                                                   : QelFormatReal(parameter.real));
    default:
        return std::to_wstring(parameter.integer);
    }
}

bool QelParseValue(VARTYPE type, std::wstring_view text, QelParameter& parameter)
{
    const TypeInfo* info = Find(type);
    if (info == nullptr)
    {
        return false;
    }
    if (type == VT_BSTR)
    {
        Assign(parameter, type, 0, 0.0, std::wstring(text));
        return true;
    }
    const std::string narrow = QelToUtf8(text);
    if (type == VT_BOOL)
    {
        if (narrow == "true" || narrow == "-1" || narrow == "1")
        {
            Assign(parameter, type, VARIANT_TRUE, 0.0, {});
            return true;
        }
        if (narrow == "false" || narrow == "0")
        {
            Assign(parameter, type, VARIANT_FALSE, 0.0, {});
            return true;
        }
        return false;
    }
    if (type == VT_R4)
    {
        float real = 0.0F;
        if (!QelParseFloat(narrow, real))
        {
            return false;
        }
        Assign(parameter, type, 0, real, {});
        return true;
    }
    if (type == VT_R8)
    {
        double real = 0.0;
        if (!QelParseReal(narrow, real))
        {
            return false;
        }
        Assign(parameter, type, 0, real, {});
        return true;
    }
    int64_t number = 0;
    if (!QelParseInteger(narrow, number) || number < info->minimum || number > info->maximum)
    {
        return false;
    }
    Assign(parameter, type, number, 0.0, {});
    return true;
}
