#include "host/qel_configuration.h"

#include <string>

#include "host/qel_node_data.h"
#include "host/qel_schema.h"
#include "host/qel_text.h"
#include "host/qel_trace.h"
#include "host/qel_tree.h"

namespace
{
void TraceFailure(const wchar_t* operation, const std::string& path, const std::string& reason)
{
    QelTrace(QelTraceLevel::Error, kQelTraceSource,
             std::wstring(operation) + L" " + QelFromUtf8(path) + L": " + QelFromUtf8(reason));
}
} // namespace

// ---- CQelConfigurationBase -----------------------------------------------------------------------

CQelConfigurationBase::CQelConfigurationBase() = default;
CQelConfigurationBase::~CQelConfigurationBase() = default;

QelResult CQelConfigurationBase::ReadPropertyList(CQelXmlElement* element)
{
    if (element == nullptr)
    {
        return E_FAIL;
    }
    qelxml::ReadRoot(element->Node(), Data().fields);
    return 0;
}

QelResult CQelConfigurationBase::ReadChildNodeList(CQelXmlElement* element)
{
    return CNode::ReadChildNodeList(element);
}

WORD CQelConfigurationBase::GetChildNodeCount()
{
    return CNode::GetChildNodeCount();
}

CNode* CQelConfigurationBase::GetChildNode(WORD index)
{
    return CNode::GetChildNode(index);
}

void CQelConfigurationBase::Clear()
{
    QelDestroyChildren(*this);
    Data().fields = QelNodeFields{};
    Data().nextId = 1;
}

CNode* CQelConfigurationBase::AddSystem(WORD nodeKind, WORD userType)
{
    return QelAddChild(*this, nodeKind, userType);
}

// ---- CQelConfiguration ---------------------------------------------------------------------------

QelResult CQelConfiguration::Load(LPCWSTR configuration, LPCWSTR identifier)
{
    const std::string path = QelToUtf8(configuration != nullptr ? configuration : L"");
    const std::wstring wanted = identifier != nullptr ? identifier : L"";
    pugi::xml_document document;
    DWORD maxId = 0;
    std::string error;
    if (!qelxml::LoadDocument(path, document, maxId, error))
    {
        TraceFailure(L"Load", path, error + "; the configuration is left as it was");
        return E_FAIL;
    }
    const pugi::xml_node root = qelxml::Root(document);
    const std::wstring stored = qelxml::Identifier(root);
    if (stored != wanted)
    {
        TraceFailure(L"Load", path,
                     "the file belongs to plug-in " + QelToUtf8(stored) + ", not " + QelToUtf8(wanted) +
                         "; the configuration is left as it was");
        return E_FAIL;
    }

    Clear();
    Data().identifier = stored;
    Data().nextId = maxId + 1;
    // The file is checked, so only the plug-in's own operations can fail from here on.
    try
    {
        CQelXmlElement rootElement(root);
        if (ReadPropertyList(&rootElement) >= 0 && ReadChildNodeList(&rootElement) >= 0)
        {
            return 0;
        }
        error = "a node failed to read its element";
    }
    catch (const std::exception& exception)
    {
        error = std::string("exception while the nodes were made: ") + exception.what();
    }
    catch (...)
    {
        error = "exception while the nodes were made";
    }
    Clear();
    TraceFailure(L"Load", path, error + "; the configuration is empty");
    return E_FAIL;
}

QelResult CQelConfiguration::Save(LPCWSTR configuration)
{
    const std::string path = QelToUtf8(configuration != nullptr ? configuration : L"");
    if (!Data().identifier)
    {
        TraceFailure(L"Save", path, "no configuration was loaded, so the plug-in identifier is unknown");
        return E_FAIL;
    }
    pugi::xml_document document;
    const pugi::xml_node root = qelxml::NewDocument(document, *Data().identifier);
    qelxml::WriteRoot(root, Data().fields);
    QelWriteChildren(*this, root);
    std::string error;
    if (!qelxml::SaveDocument(document, path, error))
    {
        TraceFailure(L"Save", path, error);
        return E_FAIL;
    }
    return 0;
}
