#include "zeb-host/command_support.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "host/qel_text.h"
#include "zeb-host/host_error.h"
#include "zeb-host/link_description.h"

namespace
{
// Where the full trace of the plug-in is, when it is written somewhere besides stderr.
std::string WhereTheTraceIs(const CommandLine& line)
{
    const char* environment = std::getenv("QEL_TRACE_FILE");
    const std::string traceFile = line.traceFile           ? *line.traceFile
                                  : environment != nullptr ? environment
                                                           : "";
    return traceFile.empty() ? std::string() : "; the full trace is in the trace file " + traceFile;
}

// What the plug-in tried, for a failure without a reason of its own.
std::string WhatWasTried(const std::string& configuration)
{
    QelDocument document;
    try
    {
        document.Open(configuration);
    }
    catch (const QelDocumentError& error)
    {
        return std::string("; the plug-in gave no reason (") + error.what() + ")";
    }
    const std::string links = DescribeLinks(document.Tree());
    return "; the plug-in gave no reason" + (links.empty() ? std::string() : "; it tried " + links);
}
} // namespace

std::string PluginPath(const CommandLine& line)
{
    return line.plugin.empty() ? PluginLibrary::DefaultPath() : line.plugin;
}

std::wstring Wide(const std::string& text)
{
    return QelFromUtf8(text);
}

DWORD ResolveNode(const QelDocument& document, const std::string& node)
{
    int64_t id = 0;
    if (!node.empty() && std::all_of(node.begin(), node.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        if (!QelParseInteger(node, id) || id > UINT32_MAX || !document.Contains(static_cast<DWORD>(id)))
        {
            throw HostError("no node with id " + node);
        }
        return static_cast<DWORD>(id);
    }
    const std::vector<DWORD> ids = document.FindByName(Wide(node));
    if (ids.empty())
    {
        throw HostError("no node named '" + node + "'");
    }
    if (ids.size() > 1)
    {
        std::string list;
        for (const DWORD each : ids)
        {
            list += (list.empty() ? "" : ", ") + std::to_string(each);
        }
        throw HostError(std::to_string(ids.size()) + " nodes are named '" + node + "' (ids " + list +
                        "); give the id");
    }
    return ids.front();
}

ChannelNames NodeNames(const std::string& configuration)
{
    ChannelNames names;
    QelDocument document;
    try
    {
        document.Open(configuration);
    }
    catch (const QelDocumentError&)
    {
        return names;
    }
    const std::function<void(const QelDocumentNode&)> visit = [&](const QelDocumentNode& node)
    {
        for (const QelDocumentNode& child : node.children)
        {
            names[child.fields.id] = QelToUtf8(child.fields.name);
            visit(child);
        }
    };
    visit(document.Tree());
    return names;
}

bool CheckLinkExport(DriverSession& session, const CommandLine& line, const char* name, int32_t result)
{
    return session.Check(name, result, {},
                         result != 0 ? WhatWasTried(line.configuration) + WhereTheTraceIs(line)
                                     : std::string());
}
