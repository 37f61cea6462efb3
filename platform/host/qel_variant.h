// Parameter values: storing a VARIANT, reading it back as another type, and the value's text.
//
// Conversions on reading (`value.vt` is the wanted type):
// - between the numeric types (VT_I1 .. VT_UI4, VT_R4, VT_R8, VT_BOOL): the value must fit the wanted
//   type; a real read as an integer type must be integral; a real read as VT_R4 must lie within
//   the float range (infinities and NaN pass);
// - VT_BOOL is stored as VARIANT_TRUE (-1) or VARIANT_FALSE (0) and read as a number gives -1 or 0;
//   a number read as VT_BOOL gives VARIANT_TRUE when it is -1 and VARIANT_FALSE otherwise;
// - a VT_BSTR parameter reads only as VT_BSTR, and a number never reads as VT_BSTR.
#pragma once

#include <string>
#include <string_view>

#include "host/qel_node_record.h"

// The ten parameter types.
bool QelIsParameterType(VARTYPE type);
// "VT_I1" .. "VT_BSTR"; null for a type outside the ten.
const char* QelTypeName(VARTYPE type);
// Accepts "VT_UI1" and "UI1", in any letter case.
bool QelTypeFromName(std::string_view name, VARTYPE& type);

// Stores type and value (a text is copied; any non-zero VT_BOOL becomes VARIANT_TRUE). False for a
// type outside the ten; then the parameter is unchanged.
bool QelStoreVariant(const VARIANT& value, QelParameter& parameter);
// Fills `value` as its preset type (see above). False when the value does not convert; then `value`
// is unchanged. A VT_BSTR result points at the parameter's readCopy.
bool QelLoadVariant(QelParameter& parameter, VARIANT& value);

// The value as text: integers in decimal, "true"/"false", reals in their shortest exact form, texts
// as they are.
std::wstring QelFormatValue(const QelParameter& parameter);
// Sets type and value from a text in that form (VT_BOOL also takes -1, 1 and 0; integers also take
// 0x hexadecimal). False when the text is no value of the type; then the parameter is unchanged.
bool QelParseValue(VARTYPE type, std::wstring_view text, QelParameter& parameter);
