#include "host/qel_document.h"

#include <algorithm>
#include <functional>
#include <map>

#include "host/qel_schema.h"
#include "host/qel_text.h"
#include "host/qel_variant.h"

struct QelDocument::Impl
{
    pugi::xml_document document;
    std::map<DWORD, pugi::xml_node> nodes;
    bool open = false;

    pugi::xml_node Element(DWORD id) const
    {
        const auto found = nodes.find(id);
        if (found == nodes.end())
        {
            throw QelDocumentError("no node with id " + std::to_string(id));
        }
        return found->second;
    }

    void Index(pugi::xml_node parent)
    {
        for (const pugi::xml_node element : parent.children())
        {
            if (qelxml::IsNode(element))
            {
                nodes[qelxml::NodeId(element)] = element;
                Index(element);
            }
        }
    }

    static QelDocumentNode Read(pugi::xml_node element)
    {
        QelDocumentNode node;
        std::string error;
        qelxml::ReadNode(element, node.fields, node.format, error); // checked by Open
        ReadChildren(element, node);
        return node;
    }

    static void ReadChildren(pugi::xml_node element, QelDocumentNode& node)
    {
        for (const pugi::xml_node child : element.children())
        {
            if (qelxml::IsNode(child))
            {
                node.children.push_back(Read(child));
            }
        }
    }

    // Reads a node's own data, lets `change` edit it, and writes it back in place.
    void Modify(DWORD id, const std::function<void(QelNodeFields&, QelDataFormatData&)>& change)
    {
        const pugi::xml_node element = Element(id);
        QelNodeFields fields;
        QelDataFormatData format;
        std::string error;
        qelxml::ReadNode(element, fields, format, error);
        change(fields, format);
        qelxml::WriteNode(element, fields, format);
    }
};

QelDocument::QelDocument() : m_pImpl(std::make_unique<Impl>()) {}
QelDocument::~QelDocument() = default;

void QelDocument::CreateEmpty(const std::string& path, std::wstring_view identifier)
{
    pugi::xml_document document;
    qelxml::NewDocument(document, identifier);
    std::string error;
    if (!qelxml::SaveDocument(document, path, error))
    {
        throw QelDocumentError(path + ": " + error);
    }
}

void QelDocument::Open(const std::string& path)
{
    auto impl = std::make_unique<Impl>();
    DWORD maxId = 0;
    std::string error;
    if (!qelxml::LoadDocument(path, impl->document, maxId, error))
    {
        throw QelDocumentError(path + ": " + error);
    }
    impl->Index(qelxml::Root(impl->document));
    impl->open = true;
    m_pImpl = std::move(impl);
}

void QelDocument::Save(const std::string& path) const
{
    if (!m_pImpl->open)
    {
        throw QelDocumentError("no configuration is open");
    }
    std::string error;
    if (!qelxml::SaveDocument(m_pImpl->document, path, error))
    {
        throw QelDocumentError(path + ": " + error);
    }
}

std::wstring QelDocument::Identifier() const
{
    return qelxml::Identifier(qelxml::Root(m_pImpl->document));
}

QelDocumentNode QelDocument::Tree() const
{
    QelDocumentNode root;
    const pugi::xml_node element = qelxml::Root(m_pImpl->document);
    qelxml::ReadRoot(element, root.fields);
    Impl::ReadChildren(element, root);
    return root;
}

bool QelDocument::Contains(DWORD id) const
{
    return m_pImpl->nodes.count(id) != 0;
}

QelDocumentNode QelDocument::Node(DWORD id) const
{
    return Impl::Read(m_pImpl->Element(id));
}

std::vector<DWORD> QelDocument::FindByName(std::wstring_view name) const
{
    std::vector<DWORD> ids;
    const std::function<void(const QelDocumentNode&)> visit = [&](const QelDocumentNode& node)
    {
        for (const QelDocumentNode& child : node.children)
        {
            if (child.fields.name == name)
            {
                ids.push_back(child.fields.id);
            }
            visit(child);
        }
    };
    visit(Tree());
    return ids;
}

void QelDocument::SetParameter(DWORD id, std::wstring_view name, std::wstring_view value,
                               std::optional<VARTYPE> type)
{
    const std::string what = "parameter " + QelToUtf8(name) + " of node " + std::to_string(id);
    if (name.empty())
    {
        throw QelDocumentError("a parameter needs a name");
    }
    if (type && !QelIsParameterType(*type))
    {
        throw QelDocumentError(what + ": unknown type");
    }
    m_pImpl->Modify(
        id,
        [&](QelNodeFields& fields, QelDataFormatData&)
        {
            const auto found = std::find_if(fields.parameters.begin(), fields.parameters.end(),
                                            [&](const QelParameter& p) { return p.name == name; });
            QelParameter* parameter = found != fields.parameters.end() ? &*found : nullptr;
            if (parameter != nullptr && type && *type != parameter->type)
            {
                throw QelDocumentError(what + " is of type " + QelTypeName(parameter->type) + ", not " +
                                       QelTypeName(*type));
            }
            if (parameter == nullptr && !type)
            {
                throw QelDocumentError(what + " does not exist yet; give its type");
            }
            QelParameter parsed;
            const VARTYPE wanted = parameter != nullptr ? parameter->type : *type;
            if (!QelParseValue(wanted, value, parsed))
            {
                throw QelDocumentError(what + ": " + QelToUtf8(value) + " is no " + QelTypeName(wanted));
            }
            parsed.name = name;
            if (parameter != nullptr)
            {
                *parameter = std::move(parsed);
            }
            else
            {
                fields.parameters.push_back(std::move(parsed));
            }
        });
}

void QelDocument::SetActive(DWORD id, bool active)
{
    m_pImpl->Modify(id, [&](QelNodeFields& fields, QelDataFormatData&) { fields.active = active; });
}

void QelDocument::SetSampleRate(DWORD id, double rate)
{
    m_pImpl->Modify(id,
                    [&](QelNodeFields& fields, QelDataFormatData&)
                    {
                        fields.hasSampleRate = true;
                        fields.sampleRate = rate;
                    });
}

void QelDocument::SetSensorRange(DWORD id, double minimum, double maximum)
{
    m_pImpl->Modify(id,
                    [&](QelNodeFields& fields, QelDataFormatData& format)
                    {
                        if (!fields.isPacket)
                        {
                            throw QelDocumentError("node " + std::to_string(id) + " is no channel");
                        }
                        format.sensorMin = minimum;
                        format.sensorMax = maximum;
                        format.userSensorRange = true;
                    });
}
