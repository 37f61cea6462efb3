#include "zeb-sim/system_description.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include <ini.h>

#include "zeb-sim/module_factory.h"
#include "zeb-sim/sim_text.h"

namespace
{
// The keys of one module as given; the defaults of its model fill in the rest.
struct ModuleKeys
{
    std::optional<std::string> model;
    std::optional<std::string> serialNumber;
    std::optional<std::string> dateCode;
    std::optional<std::string> firmwareRevision;
    std::optional<uint16_t> inputs;
    std::optional<uint16_t> outputs;
    std::optional<uint16_t> descriptionPad;
};

bool SetText(const std::string& key, std::string_view value, size_t length, std::optional<std::string>& field,
             std::string& error)
{
    if (value.size() > length)
    {
        error =
            key + " \"" + std::string(value) + "\" is longer than " + std::to_string(length) + " characters";
        return false;
    }
    field = std::string(value);
    return true;
}

bool SetCount(const std::string& key, std::string_view value, std::optional<uint16_t>& field,
              std::string& error)
{
    uint32_t number = 0;
    if (!ParseUnsigned(value, 65535, number))
    {
        error = key + " must be a number 0..65535";
        return false;
    }
    field = static_cast<uint16_t>(number);
    return true;
}

// One KEY = VALUE of a module; a later one replaces an earlier one.
bool SetModuleKey(ModuleKeys& keys, const std::string& key, std::string_view value, std::string& error)
{
    if (key == "model")
    {
        if (value.empty())
        {
            error = "a module needs a model text";
            return false;
        }
        return SetText(key, value, kModelLength, keys.model, error);
    }
    if (key == "serial")
    {
        return SetText(key, value, kSerialNumberLength, keys.serialNumber, error);
    }
    if (key == "date")
    {
        return SetText(key, value, kDateCodeLength, keys.dateCode, error);
    }
    if (key == "firmware")
    {
        return SetText(key, value, kFirmwareRevisionLength, keys.firmwareRevision, error);
    }
    if (key == "inputs")
    {
        return SetCount(key, value, keys.inputs, error);
    }
    if (key == "outputs")
    {
        return SetCount(key, value, keys.outputs, error);
    }
    if (key == "pad")
    {
        uint16_t pad = 0;
        if (!ParseRegisterValue(value, pad))
        {
            error = "pad must be a register value";
            return false;
        }
        keys.descriptionPad = pad;
        return true;
    }
    error = "unknown module key \"" + key + "\" (model, serial, date, firmware, inputs, outputs, pad)";
    return false;
}

bool BuildModule(unsigned position, const ModuleKeys& keys, ModuleIdentity& identity, std::string& error)
{
    if (!keys.model)
    {
        error = "a module needs a model text";
        return false;
    }
    identity = DefaultModuleIdentity(position, *keys.model);
    identity.serialNumber = keys.serialNumber.value_or(identity.serialNumber);
    identity.dateCode = keys.dateCode.value_or(identity.dateCode);
    identity.firmwareRevision = keys.firmwareRevision.value_or(identity.firmwareRevision);
    identity.inputs = keys.inputs.value_or(identity.inputs);
    identity.outputs = keys.outputs.value_or(identity.outputs);
    identity.descriptionPad = keys.descriptionPad.value_or(identity.descriptionPad);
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

bool ParseRegisters(std::string_view address, std::string_view values, const std::string& text,
                    RegisterAssignment& assignment, std::string& error)
{
    assignment.values.clear();
    bool ok = ParseUnsigned(TrimBlanks(address), kRegisterCount - 1, assignment.address);
    for (const std::string_view value : SplitText(values, ','))
    {
        uint16_t parsed = 0;
        ok = ok && ParseRegisterValue(TrimBlanks(value), parsed);
        assignment.values.push_back(parsed);
    }
    if (!ok || assignment.address + assignment.values.size() > kRegisterCount)
    {
        error = "expected ADDRESS=VALUE[,VALUE...] within registers 0.." +
                std::to_string(kRegisterCount - 1) + ", not \"" + text + "\"";
        return false;
    }
    return true;
}

// Reads a description file through inih. inih takes its lines from Read, which numbers them for the
// error messages, notes the line and name of each section header and removes a byte order mark, the
// CR of a CRLF line end and leading blanks (inih would take an indented line for the continuation of the
// value before it); OnKey gets every KEY = VALUE with its section. A module is built when its section ends.
// inih reports no section without keys; Read and Load check such a section when the next header or the end
// comes, so that an unknown one or a module without a model is still an error.
class DescriptionReader
{
public:
    DescriptionReader(const std::string& path, SystemDescription& description)
        : m_path(path), m_file(path), m_description(description)
    {
    }

    bool Load(std::string& error)
    {
        if (!m_file)
        {
            error = "cannot read description " + m_path;
            return false;
        }
        const int syntaxLine =
            ini_parse_stream(&DescriptionReader::Read, this, &DescriptionReader::OnKey, this);
        if (m_file.bad()) // a directory, or a read error part of the way
        {
            error = "cannot read description " + m_path;
            return false;
        }
        // inih reports the first line it could not read or that OnKey turned down; OnKey and Read
        // stop the reading at their first error.
        if (syntaxLine > 0 && (m_errorLine == 0 || static_cast<unsigned>(syntaxLine) < m_errorLine))
        {
            m_errorLine = static_cast<unsigned>(syntaxLine);
            m_error = "expected KEY = VALUE or [SECTION]";
        }
        if (m_errorLine == 0 && EndSectionWithoutKeys())
        {
            EndSection();
        }
        if (m_errorLine != 0)
        {
            error = m_path + ":" + std::to_string(m_errorLine) + ": " + m_error;
            return false;
        }
        return true;
    }

private:
    enum class Section
    {
        None,
        Module,
        Registers,
    };

    static char* Read(char* buffer, int size, void* stream)
    {
        auto& reader = *static_cast<DescriptionReader*>(stream);
        std::string line;
        if (reader.m_errorLine != 0 || !std::getline(reader.m_file, line))
        {
            return nullptr;
        }
        ++reader.m_lineNumber;
        std::string_view text = line;
        if (reader.m_lineNumber == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") // a UTF-8 byte order mark
        {
            text.remove_prefix(3);
        }
        if (!text.empty() && text.back() == '\r') // a CRLF line end counts as the LF one
        {
            text.remove_suffix(1);
        }
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        if (text.size() >= static_cast<size_t>(size))
        {
            reader.Fail("the line is longer than " + std::to_string(size - 1) + " characters");
            return nullptr;
        }
        // A header without ']' is inih's syntax error, and no section.
        if (!text.empty() && text.front() == '[' && text.find(']') != std::string_view::npos)
        {
            if (!reader.EndSectionWithoutKeys())
            {
                return nullptr;
            }
            reader.m_headerLine = reader.m_lineNumber;
            reader.m_headerName = std::string(text.substr(1, text.find(']') - 1));
        }
        text.copy(buffer, text.size());
        buffer[text.size()] = '\0';
        return buffer;
    }

    static int OnKey(void* user, const char* section, const char* name, const char* value)
    {
        auto& reader = *static_cast<DescriptionReader*>(user);
        return reader.Key(section, name, value) ? 1 : 0;
    }

    bool Key(const std::string& section, const std::string& name, std::string_view value)
    {
        if (m_errorLine != 0)
        {
            return false;
        }
        // A header read since the section began starts the next one, even under the same name.
        if ((m_section == Section::None || m_headerLine != m_sectionLine) &&
            !(EndSection() && BeginSection(section)))
        {
            return false;
        }
        std::string error;
        if (m_section == Section::Registers)
        {
            RegisterAssignment assignment;
            if (!ParseRegisters(name, value, name + " = " + std::string(value), assignment, error))
            {
                return Fail(error);
            }
            m_description.registers.push_back(std::move(assignment));
            return true;
        }
        return SetModuleKey(m_keys, name, value, error) || Fail(error);
    }

    bool BeginSection(const std::string& section)
    {
        m_sectionLine = m_headerLine;
        m_keys = {};
        const std::string_view name = TrimBlanks(section);
        if (name.empty())
        {
            return Fail("a key before the first section");
        }
        if (name == "registers")
        {
            m_section = Section::Registers;
            return true;
        }
        m_section = Section::Module;
        std::string error;
        if (name == "comm")
        {
            m_position = 0;
            return true;
        }
        if (name.substr(0, 5) == "slot " && ParsePosition(name.substr(5), m_position, error))
        {
            return true;
        }
        if (error.empty())
        {
            error = "unknown section [" + std::string(name) + "] ([comm], [slot N], [registers])";
        }
        return Fail(error, m_sectionLine);
    }

    bool EndSection()
    {
        if (m_section != Section::Module)
        {
            return true;
        }
        ModuleIdentity identity;
        std::string error;
        if (!BuildModule(m_position, m_keys, identity, error))
        {
            return Fail(error, m_sectionLine);
        }
        if (m_position == 0)
        {
            m_description.comm = std::move(identity);
        }
        else
        {
            m_description.slots[m_position - 1] = std::move(identity);
        }
        m_section = Section::None;
        return true;
    }

    // The last header read, when no key followed it: begins and ends its section.
    bool EndSectionWithoutKeys()
    {
        if (m_headerLine == 0 || m_headerLine == m_sectionLine)
        {
            return true;
        }
        return EndSection() && BeginSection(m_headerName) && EndSection();
    }

    // Keeps the first error, of the line read last unless `line` says otherwise; false.
    bool Fail(const std::string& error, unsigned line = 0)
    {
        if (m_errorLine == 0)
        {
            m_error = error;
            m_errorLine = line != 0 ? line : m_lineNumber;
        }
        return false;
    }

    std::string m_path;
    std::ifstream m_file;
    SystemDescription& m_description;
    unsigned m_lineNumber = 0; // of the line read last
    unsigned m_headerLine = 0; // of the last section header read
    std::string m_headerName;  // its text between '[' and ']'
    std::string m_error;
    unsigned m_errorLine = 0; // 0: no error

    Section m_section = Section::None;
    unsigned m_sectionLine = 0;
    unsigned m_position = 0;
    ModuleKeys m_keys;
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
    return DescriptionReader(path, description).Load(error);
}

bool ParseModuleSpec(const std::string& text, unsigned position, ModuleIdentity& identity, std::string& error)
{
    const auto pieces = SplitText(text, ',');
    ModuleKeys keys;
    if (!SetModuleKey(keys, "model", TrimBlanks(pieces[0]), error))
    {
        return false;
    }
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const auto equals = pieces[i].find('=');
        if (equals == std::string_view::npos)
        {
            error = "expected KEY=VALUE, not \"" + std::string(pieces[i]) + "\"";
            return false;
        }
        if (!SetModuleKey(keys, std::string(TrimBlanks(pieces[i].substr(0, equals))),
                          TrimBlanks(pieces[i].substr(equals + 1)), error))
        {
            return false;
        }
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
    const std::string_view view = text;
    const auto equals = view.find('=');
    // Without '=' the values are missing, which the check of the values reports.
    return ParseRegisters(view.substr(0, equals),
                          equals == std::string_view::npos ? "" : view.substr(equals + 1), text, assignment,
                          error);
}
