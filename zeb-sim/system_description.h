// The simulated system: the communication module, the module in each of the 24 positions, and
// registers set directly. It comes from a description file, from flags, or from both (flags and
// files take effect in their order on the command line, later ones replacing earlier ones).
//
// Description file: an INI file (read with inih); "#" or ";" starts a comment line, and "; "
// after a value a comment to the end of the line; blanks around names and values are ignored.
//
//     [comm]                    the communication module (default: model ZEB20-LNK4)
//     model = ZEB20-LNK4
//     serial = LNK4-0001
//
//     [slot 24]                 the module in position 24 (registers 48000..49999)
//     model = ZEB20-UY
//     firmware = 2.1
//     pad = 0x0000
//
//     [registers]               registers set directly, after the modules are set up
//     48100 = 1,2,3             registers 48100..48102
//
// Keys of [comm] and [slot N] (N = 1..24); only model is required in a slot:
//     model     model text, registers 0..14 of the window (at most 15 characters)
//     serial    serial number, registers 20..29 (10)          default SIM-NN, NN the position
//     date      date code, registers 30..34 (5)                default 2512
//     firmware  firmware revision, registers 35..39 (5)        default 1.00
//     inputs    input count, register 40                       default by model, see below
//     outputs   output count, register 41                      default by model
//     pad       value of the description registers after the model text, default 0x0020; the
//               other texts are padded with 0x0000
// Default counts (inputs/outputs): HGB, PHGB, KRB, XEP, XER, XEF, XEGL 8/0; HGW, KRW 16/0;
// WPT75 6/0; UY, UQ 0/8; BNZ, BNZT 5/5; LNK4, LNK2 and any other model text 0/0.
// Numbers are decimal or hexadecimal with 0x; register values may be negative (-32768..-1, stored
// as two's complement).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zeb-sim/sim_module.h"

struct RegisterAssignment
{
    uint32_t address = 0;
    std::vector<uint16_t> values;
};

// The identity a module of `model` in `position` has unless its description says otherwise.
ModuleIdentity DefaultModuleIdentity(unsigned position, const std::string& model);

struct SystemDescription
{
    ModuleIdentity comm = DefaultModuleIdentity(0, "ZEB20-LNK4");
    std::array<std::optional<ModuleIdentity>, kModulePositions> slots; // index 0 = position 1
    std::vector<RegisterAssignment> registers;
};

// Reads a description file into `description`. False with the reason in `error`: "PATH:LINE: ..."
// with the bad line (for a module without a model, its section's header), or "cannot read
// description PATH".
bool LoadDescriptionFile(const std::string& path, SystemDescription& description, std::string& error);

// "MODEL[,KEY=VALUE...]" with the keys above, for the module in `position` (0: communication
// module).
bool ParseModuleSpec(const std::string& text, unsigned position, ModuleIdentity& identity,
                     std::string& error);

// "N=MODEL[,KEY=VALUE...]": the module in position N.
bool ParseSlotSpec(const std::string& text, SystemDescription& description, std::string& error);

// "ADDRESS=VALUE[,VALUE...]", all registers within 0..49999.
bool ParseRegisterAssignment(const std::string& text, RegisterAssignment& assignment, std::string& error);
