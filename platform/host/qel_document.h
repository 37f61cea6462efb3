// A configuration file as the host application's user sees and edits it, without the plug-in: for
// the host program. Every operation that fails throws QelDocumentError with a one-line reason.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/qel_node_record.h"

class QelDocumentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct QelDocumentNode
{
    QelNodeFields fields;
    QelDataFormatData format; // meaningful when fields.isPacket
    std::vector<QelDocumentNode> children;
};

class QelDocument
{
public:
    QelDocument();
    ~QelDocument();
    QelDocument(const QelDocument&) = delete;
    QelDocument& operator=(const QelDocument&) = delete;

    // Writes a configuration without nodes for the plug-in `identifier`, replacing any file there.
    static void CreateEmpty(const std::string& path, std::wstring_view identifier);

    void Open(const std::string& path);
    // Writes the document atomically onto the file that `path` stands for (see host/qel_file.h).
    void Save(const std::string& path) const;

    std::wstring Identifier() const;
    // The configuration node (id 0, its name and status) with every stored node below it, in order.
    QelDocumentNode Tree() const;
    bool Contains(DWORD id) const;
    // The node with this id and its subtree.
    QelDocumentNode Node(DWORD id) const;
    // Ids of the nodes named `name`, in file order.
    std::vector<DWORD> FindByName(std::wstring_view name) const;

    // Sets a parameter from its text form (see QelParseValue). A parameter that exists keeps its
    // type (`type` must be empty or that type); a new one needs `type`.
    void SetParameter(DWORD id, std::wstring_view name, std::wstring_view value, std::optional<VARTYPE> type);
    void SetActive(DWORD id, bool active);
    void SetSampleRate(DWORD id, double rate);
    // Sets a packet's sensor range and marks it as the user's choice, which SetDataFormat keeps.
    void SetSensorRange(DWORD id, double minimum, double maximum);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
