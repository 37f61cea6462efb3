#include "zeb-sim/system_description.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "zeb-sim/module_factory.h"
#include "zeb-sim/sim_text.h"

namespace
{
using KeyValues = std::vector<std::pair<std::string, std::string>>;

bool SetText(const std::string& key, const std::string& value, size_t length, std::string& field,
             std::string& error)
{
    if (value.size() > length)
    {
        error = key + " \"" + value + "\" is longer than " + std::to_string(length) + " characters";
        return false;
    }
    field = value;
    return true;
}

bool BuildModule(unsigned position, const KeyValues& keys, ModuleIdentity& identity, std::string& error)
{
    const std::string* model = nullptr;
    for (const auto& [key, value] : keys)
    {
        if (key == "model")
        {
            model = &value;
        }
    }
    if (model == nullptr || model->empty())
    {
        error = "a module needs a model text";
        return false;
    }
    if (model->size() > kModelLength)
    {
        error = "model \"" + *model + "\" is longer than " + std::to_string(kModelLength) + " characters";
        return false;
    }
    identity = DefaultModuleIdentity(position, *model);
    for (const auto& [key, value] : keys)
    {
        uint32_t number = 0;
        bool ok = true;
        if (key == "serial")
        {
            ok = SetText(key, value, kSerialNumberLength, identity.serialNumber, error);
        }
        else if (key == "date")
        {
            ok = SetText(key, value, kDateCodeLength, identity.dateCode, error);
        }
        else if (key == "firmware")
        {
            ok = SetText(key, value, kFirmwareRevisionLength, identity.firmwareRevision, error);
        }
        else if (key == "inputs" || key == "outputs")
        {
            ok = ParseUnsigned(value, 65535, number);
            (key == "inputs" ? identity.inputs : identity.outputs) = static_cast<uint16_t>(number);
            if (!ok)
            {
                error = key + " must be a number 0..65535";
            }
        }
        else if (key == "pad")
        {
            ok = ParseRegisterValue(value, identity.descriptionPad);
            if (!ok)
            {
                error = "pad must be a register value";
            }
        }
        else if (key != "model")
        {
            ok = false;
            error =
                "unknown module key \"" + key + "\" (model, serial, date, firmware, inputs, outputs, pad)";
        }
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

bool ParsePosition(std::string_view text, unsigned& position, std::string& error)
{
    uint32_t number = 0;
    if (!ParseUnsigned(TrimBlanks(text), kModulePositions, number) || number == 0)
    {
        error = "module position \"" + std::string(text) + "\" is not 1..24";
        return false;
    }
    position = number;
    return true;
}

// The sections of a description file; the module being described is built when its section ends.
class DescriptionReader
{
public:
    explicit DescriptionReader(SystemDescription& description) : m_description(description) {}

    bool Line(std::string_view line, std::string& error)
    {
        line = TrimBlanks(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
        {
            return true;
        }
        if (line.front() == '[' && line.back() == ']')
        {
            return EndSection(error) && BeginSection(TrimBlanks(line.substr(1, line.size() - 2)), error);
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
        {
            error = "expected KEY = VALUE or [SECTION]";
            return false;
        }
        if (m_section == Section::Registers)
        {
            RegisterAssignment assignment;
            if (!ParseRegisterAssignment(std::string(line), assignment, error))
            {
                return false;
            }
            m_description.registers.push_back(std::move(assignment));
            return true;
        }
        if (m_section == Section::None)
        {
            error = "a key before the first section";
            return false;
        }
        m_keys.emplace_back(TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1)));
        return true;
    }

    bool EndSection(std::string& error)
    {
        if (m_section != Section::Module)
        {
            return true;
        }
        ModuleIdentity identity;
        if (!BuildModule(m_position, m_keys, identity, error))
        {
            return false;
        }
        if (m_position == 0)
        {
            m_description.comm = std::move(identity);
        }
        else
        {
            m_description.slots[m_position - 1] = std::move(identity);
        }
        m_keys.clear();
        return true;
    }

private:
    enum class Section
    {
        None,
        Module,
        Registers,
    };

    bool BeginSection(std::string_view name, std::string& error)
    {
        if (name == "registers")
        {
            m_section = Section::Registers;
            return true;
        }
        m_section = Section::Module;
        if (name == "comm")
        {
            m_position = 0;
            return true;
        }
        if (name.substr(0, 5) == "slot " && ParsePosition(name.substr(5), m_position, error))
        {
            return true;
        }
        error = "unknown section [" + std::string(name) + "] ([comm], [slot N], [registers])";
        return false;
    }

    SystemDescription& m_description;
    Section m_section = Section::None;
    unsigned m_position = 0;
    KeyValues m_keys;
};
} // namespace

ModuleIdentity DefaultModuleIdentity(unsigned position, const std::string& model)
{
    char serial[16];
    std::snprintf(serial, sizeof serial, "SIM-%02u", position);
    const ModuleCounts counts = DefaultCounts(model);
    return ModuleIdentity{model, serial, "2512", "1.00", counts.inputs, counts.outputs, 0x0020};
}

bool LoadDescriptionFile(const std::string& path, SystemDescription& description, std::string& error)
{
    std::ifstream file(path);
    if (!file)
    {
        error = "cannot read description " + path;
        return false;
    }
    DescriptionReader reader(description);
    std::string line;
    for (unsigned number = 1; std::getline(file, line); ++number)
    {
        if (!reader.Line(line, error))
        {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    if (!reader.EndSection(error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool ParseModuleSpec(const std::string& text, unsigned position, ModuleIdentity& identity, std::string& error)
{
    const auto pieces = SplitText(text, ',');
    KeyValues keys{{"model", std::string(TrimBlanks(pieces[0]))}};
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const auto equals = pieces[i].find('=');
        if (equals == std::string_view::npos)
        {
            error = "expected KEY=VALUE, not \"" + std::string(pieces[i]) + "\"";
            return false;
        }
        keys.emplace_back(TrimBlanks(pieces[i].substr(0, equals)), TrimBlanks(pieces[i].substr(equals + 1)));
    }
    return BuildModule(position, keys, identity, error);
}

bool ParseSlotSpec(const std::string& text, SystemDescription& description, std::string& error)
{
    const auto equals = text.find('=');
    unsigned position = 0;
    ModuleIdentity identity;
    if (equals == std::string::npos)
    {
        error = "expected N=MODEL[,KEY=VALUE...]";
        return false;
    }
    if (!ParsePosition(std::string_view(text).substr(0, equals), position, error) ||
        !ParseModuleSpec(text.substr(equals + 1), position, identity, error))
    {
        return false;
    }
    description.slots[position - 1] = std::move(identity);
    return true;
}

bool ParseRegisterAssignment(const std::string& text, RegisterAssignment& assignment, std::string& error)
{
    const auto equals = text.find('=');
    const auto values = SplitText(
        equals == std::string::npos ? std::string_view{} : std::string_view(text).substr(equals + 1), ',');
    assignment.values.clear();
    bool ok =
        equals != std::string::npos && ParseUnsigned(TrimBlanks(std::string_view(text).substr(0, equals)),
                                                     kRegisterCount - 1, assignment.address);
    for (size_t i = 0; ok && i < values.size(); ++i)
    {
        uint16_t value = 0;
        ok = ParseRegisterValue(TrimBlanks(values[i]), value);
        assignment.values.push_back(value);
    }
    if (!ok || assignment.address + assignment.values.size() > kRegisterCount)
    {
        error = "expected ADDRESS=VALUE[,VALUE...] within registers 0.." +
                std::to_string(kRegisterCount - 1) + ", not \"" + text + "\"";
        return false;
    }
    return true;
}
