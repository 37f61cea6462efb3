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
    // Adds a system at the end; the object is the one CreateChildNode makes (null: nothing added).
    CNode* AddSystem(WORD nodeKind, WORD userType);
};

class CQelConfiguration : public CQelConfigurationBase
{
public:
    // `configuration` is the path of the configuration file. A missing or malformed file, or one
    // that belongs to another plug-in identifier, fails (negative) with a trace line and leaves the
    // file as it was. Loading builds the tree anew through CreateChildNode.
    QelResult Load(LPCWSTR configuration, LPCWSTR identifier);
    // Writes the tree atomically (a temporary file renamed over the old one).
    QelResult Save(LPCWSTR configuration);

    static void TraceInformation(LPCWSTR source, LPCWSTR line);
    static void TraceWarning(LPCWSTR source, LPCWSTR line);
    static void TraceError(LPCWSTR source, LPCWSTR line);
};
