// The host library's state of a node (CNode::Data()): its stored fields, its data format and its
// place in the tree. For the host library and for tests that set up a tree by hand; the plug-in uses
// the node classes' operations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/qel_node_record.h"
#include "host/qel_packet.h"

// One position among a node's children: an object, or a stored node for which the parent made no
// object (its element is kept as XML text and written back at this position on save).
struct QelChildSlot
{
    std::unique_ptr<CNode> node;
    std::string keptXml;
};

struct QelNodeData
{
    QelNodeFields fields;
    CPacketDataFormat format;
    CNode* parent = nullptr;
    std::vector<QelChildSlot> children;
    // Used on the root of a tree only:
    DWORD nextId = 1;                       // the id that the next added node gets
    std::optional<std::wstring> identifier; // of a configuration: that of the file last loaded
};
