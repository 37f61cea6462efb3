#include "host/qel_node.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <string>

#include "host/qel_node_data.h"
#include "host/qel_schema.h"
#include "host/qel_trace.h"
#include "host/qel_tree.h"
#include "host/qel_variant.h"

namespace
{
// The host's result for ExitLibrary without a matching InitLibrary.
constexpr QelResult kNotInitialised = static_cast<QelResult>(0x8000FFFFu); // E_UNEXPECTED

std::atomic<int> g_LibraryStarts{0};

// The root of node's tree and node's depth below it (the root's children are at depth 1).
CNode& RootOf(CNode& node, unsigned& depth)
{
    CNode* root = &node;
    depth = 0;
    while (root->Data().parent != nullptr)
    {
        root = root->Data().parent;
        ++depth;
    }
    return *root;
}

QelParameter* FindParameter(QelNodeFields& fields, LPCWSTR name)
{
    for (QelParameter& parameter : fields.parameters)
    {
        if (parameter.name == name)
        {
            return &parameter;
        }
    }
    return nullptr;
}
} // namespace

CNode* QelAddChild(CNode& parent, WORD nodeKind, WORD userType)
{
    unsigned parentDepth = 0;
    QelNodeData& root = RootOf(parent, parentDepth).Data();
    if (parentDepth >= kQelMaxNodeDepth)
    {
        return nullptr;
    }
    CNode* child = parent.CreateChildNode(nodeKind, userType);
    if (child == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<CNode> owned(child);
    if (root.nextId == 0) // all 2^32 - 1 ids are used
    {
        return nullptr;
    }
    QelNodeFields& fields = child->Data().fields;
    fields.id = root.nextId++;
    fields.kind = nodeKind;
    fields.userType = userType;
    child->Data().parent = &parent;
    parent.Data().children.push_back({std::move(owned), {}});
    return child;
}

void QelWriteChildren(CNode& node, pugi::xml_node element)
{
    for (const QelChildSlot& slot : node.Data().children)
    {
        if (!slot.node)
        {
            qelxml::AppendKept(element, slot.keptXml);
            continue;
        }
        QelNodeData& data = slot.node->Data();
        data.fields.isPacket = data.fields.isPacket || slot.node->IsChannel() != FALSE;
        const pugi::xml_node childElement = qelxml::AppendNode(element);
        qelxml::WriteNode(childElement, data.fields, data.format.Data());
        QelWriteChildren(*slot.node, childElement);
    }
}

void QelDestroyChildren(CNode& node)
{
    std::vector<QelChildSlot> children = std::move(node.Data().children);
    node.Data().children.clear();
    children.clear();
}

// ---- CNode ---------------------------------------------------------------------------------------

CNode::CNode() : m_pData(std::make_unique<QelNodeData>()) {}

CNode::~CNode()
{
    QelDestroyChildren(*this);
}

QelResult CNode::ReadPropertyList(CQelXmlElement* element)
{
    if (element == nullptr)
    {
        return E_FAIL;
    }
    std::string error;
    QelNodeData& data = Data();
    return qelxml::ReadNode(element->Node(), data.fields, data.format.Data(), error) ? 0 : E_FAIL;
}

QelResult CNode::ReadChildNodeList(CQelXmlElement* element)
{
    if (element == nullptr)
    {
        return E_FAIL;
    }
    for (const pugi::xml_node childElement : element->Node().children())
    {
        if (!qelxml::IsNode(childElement))
        {
            continue;
        }
        QelNodeFields stored;
        QelDataFormatData storedFormat;
        std::string error;
        if (!qelxml::ReadNode(childElement, stored, storedFormat, error))
        {
            return E_FAIL;
        }
        CNode* child = CreateChildNode(stored.kind, stored.userType);
        if (child == nullptr)
        {
            Data().children.push_back({nullptr, qelxml::KeepSubtree(childElement)});
            continue;
        }
        Data().children.push_back({std::unique_ptr<CNode>(child), {}});
        child->Data().parent = this;
        CQelXmlElement childXml(childElement);
        if (child->ReadPropertyList(&childXml) < 0)
        {
            return E_FAIL;
        }
        if (auto* qelNode = dynamic_cast<CQelNode*>(child))
        {
            const QelResult read = qelNode->ReadParameterList(&childXml);
            if (read < 0)
            {
                QelTrace(QelTraceLevel::Warning, kQelTraceSource,
                         L"ReadParameterList of node " + std::to_wstring(stored.id) + L" failed (" +
                             std::to_wstring(read) + L"); the node keeps its defaults");
            }
        }
        if (child->ReadChildNodeList(&childXml) < 0)
        {
            return E_FAIL;
        }
    }
    return 0;
}

WORD CNode::GetType()
{
    return Data().fields.kind;
}
BOOL CNode::IsQelNode()
{
    return FALSE;
}
BOOL CNode::IsChannel()
{
    return FALSE;
}
QelResult CNode::Init()
{
    return 0;
}
QelResult CNode::InitLinks()
{
    return 0;
}
QelResult CNode::InitForAcquisition()
{
    return 0;
}
QelResult CNode::ExitFromAcquisition()
{
    return 0;
}

WORD CNode::GetChildNodeCount()
{
    size_t count = 0;
    for (const QelChildSlot& slot : Data().children)
    {
        count += slot.node ? 1 : 0;
    }
    return static_cast<WORD>(std::min<size_t>(count, std::numeric_limits<WORD>::max()));
}

CNode* CNode::GetChildNode(WORD index)
{
    WORD position = 0;
    for (const QelChildSlot& slot : Data().children)
    {
        if (slot.node && position++ == index)
        {
            return slot.node.get();
        }
    }
    return nullptr;
}

// The file's elements exist only while Load runs; a node keeps none of them afterwards.
void CNode::ReleaseXml() {}

CNode* CNode::CreateChildNode(WORD, WORD)
{
    return nullptr;
}

DWORD CNode::GetId() const
{
    return Data().fields.id;
}

QelResult CNode::SetName(LPCWSTR name)
{
    Data().fields.name = name != nullptr ? name : L"";
    return 0;
}

LPCWSTR CNode::GetName() const
{
    return Data().fields.name.c_str();
}

void CNode::SetStatus(WORD level, LPCWSTR text)
{
    Data().fields.statusLevel = level;
    Data().fields.statusText = text != nullptr ? text : L"";
    // The host shows a status to its user at once; here that is a trace line, which also reaches
    // the user when the export that set the status fails and so saves nothing.
    QelTrace(QelTraceLevel::Information, kQelTraceSource,
             L"status of \"" + Data().fields.name + L"\" (id " + std::to_wstring(GetId()) + L"), level " +
                 std::to_wstring(level) + L": " + Data().fields.statusText);
}

WORD CNode::GetStatusLevel() const
{
    return Data().fields.statusLevel;
}
LPCWSTR CNode::GetStatusText() const
{
    return Data().fields.statusText.c_str();
}
BOOL CNode::IsActive() const
{
    return Data().fields.active ? TRUE : FALSE;
}
BOOL CNode::IsValid() const
{
    return Data().fields.valid ? TRUE : FALSE;
}
BOOL CNode::IsValidAndActive() const
{
    return Data().fields.valid && Data().fields.active ? TRUE : FALSE;
}
CNode* CNode::GetParent() const
{
    return Data().parent;
}

// ---- CQelNode ------------------------------------------------------------------------------------

CQelNode::CQelNode() = default;
CQelNode::~CQelNode() = default;

BOOL CQelNode::IsQelNode()
{
    return TRUE;
}
QelResult CQelNode::ReadParameterList(CQelXmlElement*)
{
    return 0;
}
LPCWSTR CQelNode::GetClassNameW()
{
    return L"CQelNode";
}
BOOL CQelNode::IsInQel()
{
    return TRUE;
}

QelResult CQelNode::InitLibrary(LPCWSTR)
{
    ++g_LibraryStarts;
    return 0;
}

QelResult CQelNode::ExitLibrary()
{
    int starts = g_LibraryStarts.load();
    while (starts > 0 && !g_LibraryStarts.compare_exchange_weak(starts, starts - 1))
    {
    }
    return starts > 0 ? 0 : kNotInitialised;
}

void CQelNode::GetTimeStamp(int64_t* timeStamp)
{
    if (timeStamp == nullptr)
    {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *timeStamp = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

WORD CQelNode::GetUserType() const
{
    return Data().fields.userType;
}

QelResult CQelNode::SetComment(LPCWSTR comment)
{
    Data().fields.comment = comment != nullptr ? comment : L"";
    return 0;
}

LPCWSTR CQelNode::GetComment() const
{
    return Data().fields.comment.c_str();
}

double CQelNode::GetSampleRate() const
{
    return Data().fields.hasSampleRate ? Data().fields.sampleRate : 0.0;
}

void CQelNode::SetSampleRate(double rate, int flag)
{
    QelNodeFields& fields = Data().fields;
    fields.hasSampleRate = true;
    fields.sampleRate = rate;
    fields.sampleRateFlag = flag;
}

QelResult CQelNode::ReadParameter(LPCWSTR name, VARIANT& value)
{
    QelParameter* parameter = name != nullptr ? FindParameter(Data().fields, name) : nullptr;
    return parameter != nullptr && QelLoadVariant(*parameter, value) ? 0 : E_FAIL;
}

QelResult CQelNode::WriteParameter(LPCWSTR name, const VARIANT& value)
{
    if (name == nullptr || *name == L'\0' || !QelIsParameterType(value.vt))
    {
        return E_FAIL;
    }
    QelParameter* parameter = FindParameter(Data().fields, name);
    if (parameter == nullptr)
    {
        parameter = &Data().fields.parameters.emplace_back();
        parameter->name = name;
    }
    QelStoreVariant(value, *parameter);
    return 0;
}

CNode* CQelNode::AddChildNode(WORD nodeKind, WORD userType)
{
    return QelAddChild(*this, nodeKind, userType);
}
