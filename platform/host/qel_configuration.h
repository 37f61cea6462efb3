// The configuration root: load, save, clear, systems, and the host's trace functions.
#pragma once

#include "host/qel_node.h"

class CQelConfigurationBase : public CNode
{
public:
    CQelConfigurationBase();
    ~CQelConfigurationBase() override;

    QelResult ReadPropertyList(CQelXmlElement* element) override;
    QelResult ReadChildNodeList(CQelXmlElement* element) override;
    WORD GetChildNodeCount() override;
    CNode* GetChildNode(WORD index) override;

    // Destroys every system (and so the whole tree) through the virtual destructors.
    void Clear();
    // Adds a system at the end with a fresh id (the largest id loaded or given so far + 1); the
    // object is the one CreateChildNode makes (null: nothing added).
    CNode* AddSystem(WORD nodeKind, WORD userType);
};

class CQelConfiguration : public CQelConfigurationBase
{
public:
    // `configuration` is the path of the configuration file. A missing or malformed file, a path that
    // is no regular file (a directory: "is a directory", before any parsing), a file whose nodes nest
    // deeper than kQelMaxNodeDepth, or one that belongs to another plug-in identifier, fails (negative)
    // with a trace line and leaves the file and the tree as they were. Otherwise the tree is
    // cleared and built anew: each stored node, in order, is made by its parent's CreateChildNode (stored
    // kind and user type), given its stored fields, then its ReadParameterList runs, then its children
    // follow. A stored node for which CreateChildNode makes no object has no object in the tree
    // (GetChildNodeCount does not count it), and its element is written back unchanged at its position by
    // Save. Should a node operation of the plug-in throw while the tree is built, the load fails and the tree
    // is empty.
    QelResult Load(LPCWSTR configuration, LPCWSTR identifier);
    // Writes the tree atomically onto the file that `configuration` stands for (a symbolic link's
    // target; see host/qel_file.h) with the identifier of the last load; fails (negative, with a trace
    // line) when nothing was loaded yet, and for a path that is no regular file or a file the process
    // may not write, which is left as it was.
    QelResult Save(LPCWSTR configuration);

    // "<local time> INFO|WARNING|ERROR <source>: <line>" in the trace file (see host/qel_settings.h).
    static void TraceInformation(LPCWSTR source, LPCWSTR line);
    static void TraceWarning(LPCWSTR source, LPCWSTR line);
    static void TraceError(LPCWSTR source, LPCWSTR line);
};
