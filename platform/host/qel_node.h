// CNode and CQelNode: the base of every node of the host's configuration tree.
#pragma once

#include <memory>

#include "host/qel_types.h"

class CQelXmlElement; // a node's element of the configuration file; opaque to the plug-in
struct QelNodeData;   // the host library's own state of a node

// Virtual operations in the host's slot order; the plug-in's own follow in derived classes.
class CNode
{
public:
    CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    virtual ~CNode();
    virtual QelResult ReadPropertyList(CQelXmlElement* element);
    virtual QelResult ReadChildNodeList(CQelXmlElement* element);
    virtual WORD GetType();   // the node kind the node was added with
    virtual BOOL IsQelNode(); // TRUE for CQelNode and what derives from it
    virtual BOOL IsChannel(); // TRUE for packets
    virtual QelResult Init();
    virtual QelResult InitLinks();
    virtual QelResult InitForAcquisition();
    virtual QelResult ExitFromAcquisition();
    virtual WORD GetChildNodeCount();
    virtual CNode* GetChildNode(WORD index); // null for an index past the end
    virtual void ReleaseXml();
    // Makes the object for a child of the given kind and user type; the base makes none.
    virtual CNode* CreateChildNode(WORD nodeKind, WORD userType);

    DWORD GetId() const;             // unique in its configuration, stable across save and load
    QelResult SetName(LPCWSTR name); // 0
    LPCWSTR GetName() const;
    // Level 1..3; a later status replaces the earlier one.
    void SetStatus(WORD level, LPCWSTR text);
    WORD GetStatusLevel() const; // 0 without a status
    LPCWSTR GetStatusText() const;
    BOOL IsActive() const;
    BOOL IsValid() const;
    BOOL IsValidAndActive() const; // exactly 0 or 1
    CNode* GetParent() const;

    // The host library's state of this node (not for the plug-in).
    QelNodeData& Data() const { return *m_pData; }

private:
    std::unique_ptr<QelNodeData> m_pData;
};

class CQelNode : public CNode
{
public:
    CQelNode();
    ~CQelNode() override;

    BOOL IsQelNode() override;
    // Reads the node's own parameters from its element after the host has loaded the node.
    virtual QelResult ReadParameterList(CQelXmlElement* element);
    virtual LPCWSTR GetClassNameW();
    virtual BOOL IsInQel();

    // 0. ExitLibrary: 0 after an InitLibrary that no ExitLibrary has ended yet, else 0x8000FFFF.
    static QelResult InitLibrary(LPCWSTR hostLibrary);
    static QelResult ExitLibrary();
    // Microseconds since the Unix epoch (CLOCK_REALTIME).
    static void GetTimeStamp(int64_t* timeStamp);

    WORD GetUserType() const;
    QelResult SetComment(LPCWSTR comment); // 0
    LPCWSTR GetComment() const;
    double GetSampleRate() const; // Hz; 0 when the node has none
    void SetSampleRate(double rate, int flag);

    // `value.vt` is preset by the caller to the wanted type. 0 or more: the value is filled in;
    // negative (missing, or not convertible to that type): `value` is left as it was.
    QelResult ReadParameter(LPCWSTR name, VARIANT& value);
    // Stores the parameter with the VARIANT's type; a text is copied.
    QelResult WriteParameter(LPCWSTR name, const VARIANT& value);

    // Adds a child at the end of the children: the object is the one this node's CreateChildNode
    // makes for the kind and user type (null when it makes none, or when the child would lie deeper
    // than kQelMaxNodeDepth; then nothing is added).
    CNode* AddChildNode(WORD nodeKind, WORD userType);
};
