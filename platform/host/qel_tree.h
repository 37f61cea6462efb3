// Tree operations shared by the node classes and the configuration (not for the plug-in).
#pragma once

#include <pugixml.hpp>

#include "host/qel_node.h"

// Adds the object that parent's CreateChildNode makes, with a fresh id, at the end of the children;
// null when it makes none or the child would lie deeper than kQelMaxNodeDepth.
CNode* QelAddChild(CNode& parent, WORD nodeKind, WORD userType);
// Appends the elements of node's children (objects and kept elements, in order) to `element`.
void QelWriteChildren(CNode& node, pugi::xml_node element);
// Destroys every child; the list is empty while their destructors run.
void QelDestroyChildren(CNode& node);
