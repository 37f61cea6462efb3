// Small node classes and file helpers for the host library's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "host/qel_configuration.h"
#include "host/qel_nodes.h"
#include "host/qel_packet.h"

inline constexpr wchar_t kPluginId[] = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";

// Node objects alive, to see that Clear destroys every one through its virtual destructor.
inline int g_LiveNodes = 0;
struct LiveCounter
{
    LiveCounter() { ++g_LiveNodes; }
    ~LiveCounter() { --g_LiveNodes; }
    LiveCounter(const LiveCounter&) = delete;
    LiveCounter& operator=(const LiveCounter&) = delete;
};

class TestPacket : public CQelPacket, LiveCounter
{
};

// User type 1 makes a packet.
class TestDevice : public CQelDevice, LiveCounter
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override { return userType == 1 ? new TestPacket : nullptr; }
};

// User type 1 makes a device. ReadParameterList records what it sees.
class TestSystem : public CQelSystem, LiveCounter
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override { return userType == 1 ? new TestDevice : nullptr; }

    QelResult ReadParameterList(CQelXmlElement* element) override
    {
        const QelResult result = CQelSystem::ReadParameterList(element);
        VARIANT value{};
        value.vt = VT_I2;
        if (ReadParameter(L"baudrate", value) >= 0)
        {
            baudrate = value.iVal;
        }
        idWhenRead = GetId();
        childrenWhenRead = GetChildNodeCount();
        return result;
    }

    int16_t baudrate = 7;
    DWORD idWhenRead = 0;
    WORD childrenWhenRead = 0xFFFF;
};

// User type 2 makes another link of the chain, to any depth.
class TestChain : public CQelNode
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override { return userType == 2 ? new TestChain : nullptr; }
};

// User type 3 makes a system, user type 2 a chain; user type 66 throws.
class TestConfiguration : public CQelConfiguration
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override
    {
        if (userType == 66)
        {
            throw std::runtime_error("factory failure");
        }
        if (userType == 2)
        {
            return new TestChain;
        }
        return userType == 3 ? new TestSystem : nullptr;
    }
};

// A configuration of one chain of `depth` nodes (user type 2), each the only child of the one before.
inline std::string NestedConfiguration(size_t depth)
{
    std::string text = R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">)";
    for (size_t id = 1; id <= depth; ++id)
    {
        text += R"(<node id=")" + std::to_string(id) + R"(" kind="20" userType="2">)";
    }
    for (size_t id = 1; id <= depth; ++id)
    {
        text += "</node>";
    }
    return text + "</qelConfiguration>";
}

// A configuration of one system whose `element` (a parameter or packet element) holds `depth` nested
// elements.
inline std::string ElementHoldingNestedElements(const std::string& element, size_t depth)
{
    std::string text = R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">)"
                       R"(<node id="1" kind="16" userType="3">)" +
                       element;
    for (size_t i = 0; i < depth; ++i)
    {
        text += "<x>";
    }
    for (size_t i = 0; i < depth; ++i)
    {
        text += "</x>";
    }
    return text + element.substr(0, element.find(' ')).replace(0, 1, "</") + "></node></qelConfiguration>";
}

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory for one test, removed afterwards.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qelhost-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::filesystem::path Path(const std::string& name) const { return m_Dir / name; }
    static std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

    std::filesystem::path m_Dir;
};
