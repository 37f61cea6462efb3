// What several commands of zeb-host share: the plug-in's path, nodes by id or name, and the texts
// that tell why a configuration export failed.
#pragma once

#include <string>

#include "host/qel_document.h"
#include "zeb-host/command_line.h"
#include "zeb-host/driver_session.h"

std::string PluginPath(const CommandLine& line);
std::wstring Wide(const std::string& text);

// A node id, or a name that only one node has; throws HostError otherwise.
DWORD ResolveNode(const QelDocument& document, const std::string& node);
// Names of every node of the configuration, for the CSV; none when the file cannot be read.
ChannelNames NodeNames(const std::string& configuration);

// A configuration export (detect, init, reset, sync) or another export that opens links: a failure
// that the plug-in gives no reason for says what it tried, the links of the configuration's systems.
bool CheckLinkExport(DriverSession& session, const CommandLine& line, const char* name, int32_t result);
