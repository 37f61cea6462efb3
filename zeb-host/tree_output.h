// The `show` output of a configuration: an indented text tree or JSON.
#pragma once

#include <ostream>
#include <string>

#include "host/qel_document.h"

void WriteTreeText(std::ostream& out, const std::wstring& identifier, const QelDocumentNode& root);
// {"identifier", "name", "statusLevel", "status", "children": [node...]}; a node has id, kind,
// userType, name, comment, statusLevel, status, active, valid, sampleRate (null without one),
// sampleRateFlag, parameters [{name, type, value}] with the value as text, packet (null for no
// packet: direction, dataType, binaryMin, binaryMax, physicalMin, physicalMax, unit, sensorMin,
// sensorMax, sensorMode, userSensorRange, noValue as hexadecimal text) and children.
void WriteTreeJson(std::ostream& out, const std::wstring& identifier, const QelDocumentNode& root);
