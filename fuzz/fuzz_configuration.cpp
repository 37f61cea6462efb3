// Fuzz target: the host library's configuration loader, with any bytes as a configuration file.
//
// The input is written to a file, which is loaded into a configuration whose nodes make a child
// object for every stored node but those of user type 0 (so kept elements occur too). Every node
// reads each of its parameters as every parameter type. The same file is opened as a document, as
// the host program does.
//
// Checked besides the sanitizers: a load or open either fails or succeeds, and never changes the
// file; a failed load leaves the configuration loaded before it; a file that loads also opens; a loaded
// configuration saves, the saved file loads again, and it holds the same tree (every stored field, parameter,
// data format and child, in order) as the file that was loaded; no temporary file stays beside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "host/qel_configuration.h"
#include "host/qel_document.h"
#include "host/qel_node_data.h"
#include "host/qel_nodes.h"

namespace
{
constexpr wchar_t kIdentifier[] = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";

// Equal values, the sign of a zero included; any two NaNs.
bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool Same(const QelParameter& a, const QelParameter& b)
{
    return a.name == b.name && a.type == b.type && a.integer == b.integer && Same(a.real, b.real) &&
           a.text == b.text;
}

bool Same(const QelNodeFields& a, const QelNodeFields& b)
{
    return a.id == b.id && a.kind == b.kind && a.userType == b.userType && a.name == b.name &&
           a.comment == b.comment && a.statusLevel == b.statusLevel && a.statusText == b.statusText &&
           a.active == b.active && a.valid == b.valid && a.hasSampleRate == b.hasSampleRate &&
           Same(a.sampleRate, b.sampleRate) && a.sampleRateFlag == b.sampleRateFlag &&
           std::equal(a.parameters.begin(), a.parameters.end(), b.parameters.begin(), b.parameters.end(),
                      [](const QelParameter& x, const QelParameter& y) { return Same(x, y); }) &&
           a.isPacket == b.isPacket && a.direction == b.direction;
}

bool Same(const QelDataFormatData& a, const QelDataFormatData& b)
{
    return a.dataType == b.dataType && Same(a.binaryMin, b.binaryMin) && Same(a.binaryMax, b.binaryMax) &&
           Same(a.physicalMin, b.physicalMin) && Same(a.physicalMax, b.physicalMax) &&
           a.physicalUnit == b.physicalUnit && Same(a.sensorMin, b.sensorMin) &&
           Same(a.sensorMax, b.sensorMax) && a.sensorMode == b.sensorMode &&
           a.userSensorRange == b.userSensorRange && a.noValue == b.noValue;
}

bool Same(const QelDocumentNode& a, const QelDocumentNode& b)
{
    return Same(a.fields, b.fields) && (!a.fields.isPacket || Same(a.format, b.format)) &&
           std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end(),
                      [](const QelDocumentNode& x, const QelDocumentNode& y) { return Same(x, y); });
}

// Reads every parameter it holds as every type, as a node class with many parameters would.
void ReadEveryParameter(CQelNode& node)
{
    static constexpr VARTYPE kTypes[] = {VT_I1,  VT_UI1, VT_I2, VT_UI2,  VT_I4,
                                         VT_UI4, VT_R4,  VT_R8, VT_BOOL, VT_BSTR};
    for (const QelParameter& parameter : node.Data().fields.parameters)
    {
        for (const VARTYPE type : kTypes)
        {
            VARIANT value{};
            value.vt = type;
            if (node.ReadParameter(parameter.name.c_str(), value) >= 0 && type == VT_BSTR)
            {
                FUZZ_CHECK(value.bstrVal != nullptr && std::wcslen(value.bstrVal) <= parameter.text.size());
            }
        }
    }
}

// One class for every node, so that what the file says of a node is all there is of it.
class FuzzNode : public CQelDevice
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override { return userType == 0 ? nullptr : new FuzzNode; }
    QelResult ReadParameterList(CQelXmlElement* element) override
    {
        ReadEveryParameter(*this);
        return CQelDevice::ReadParameterList(element);
    }
};

class FuzzConfiguration : public CQelConfiguration
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override { return userType == 0 ? nullptr : new FuzzNode; }
};

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string g_Directory;

std::string FilePath(const char* name)
{
    return g_Directory + "/" + name;
}

std::wstring Wide(const std::string& path)
{
    return std::filesystem::path(path).wstring();
}

void RemoveDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_Directory, ignored);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-configuration-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::abort();
    }
    g_Directory = pattern;
    std::atexit(RemoveDirectory);
    std::ofstream(FilePath("before.xml"))
        << R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">)"
        << R"(<node id="1" kind="16" userType="3"/></qelConfiguration>)";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string input = FilePath("input.xml");
    std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes;

    FuzzConfiguration configuration;
    FUZZ_CHECK(configuration.Load(Wide(FilePath("before.xml")).c_str(), kIdentifier) >= 0);
    CNode* const before = configuration.GetChildNode(0);
    const bool loaded = configuration.Load(Wide(input).c_str(), kIdentifier) >= 0;
    FUZZ_CHECK(ReadBytes(input) == bytes);
    FUZZ_CHECK(loaded || (configuration.GetChildNodeCount() == 1 && configuration.GetChildNode(0) == before));

    bool opened = true;
    QelDocumentNode tree;
    try
    {
        QelDocument document;
        document.Open(input);
        tree = document.Tree();
        document.FindByName(L"");
    }
    catch (const QelDocumentError&)
    {
        opened = false;
    }
    FUZZ_CHECK(ReadBytes(input) == bytes);
    FUZZ_CHECK(!loaded || opened);

    if (loaded)
    {
        const std::string saved = FilePath("saved.xml");
        FUZZ_CHECK(configuration.Save(Wide(saved).c_str()) >= 0);
        FUZZ_CHECK(std::distance(std::filesystem::directory_iterator(g_Directory), {}) == 3);
        FuzzConfiguration reloaded;
        FUZZ_CHECK(reloaded.Load(Wide(saved).c_str(), kIdentifier) >= 0);
        QelDocument document;
        document.Open(saved);
        FUZZ_CHECK(Same(document.Tree(), tree));
    }
    return 0;
}
