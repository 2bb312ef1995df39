/*
 * Prints byte code as text, the raw words of an instruction first and then its opcode name and
 * decoded arguments. One walk covers the whole code, the other runs from a start address through
 * the first halt; both step by the opcode word plus its argument words, so they must begin on an
 * opcode. A bad opcode or a cut-off instruction throws, leaving the lines already written in the
 * stream.
 */
#include "compiler/bytecode/program.h"

#include "base/exceptions.h"

#include <bit>
#include <ostream>
#include <string>

namespace {

// The low half comes first in the code, so 1.0 is stored as the words 0 and 1072693248. Unsigned
// parameters keep a negative low word from sign-extending over the high half.
double doubleOf(uint32_t low, uint32_t high)
{
    return std::bit_cast<double>((uint64_t{high} << 32) | low);
}

}  // namespace

void Program::disassembleInstruction(std::ostream& os, int32_t address) const
{
    const int32_t opcode = opcodeAt(address);
    const int32_t n = argumentCount(opcode);
    // The last argument sits at address + n. A push in the final word of a 10-word program gives 9
    // + 1 >= 10 and throws before anything of it is printed.
    if (address + n >= codeSize()) {
        throw Bug("Truncated instruction " + std::string{op::name(opcode)} + " at " + std::to_string(address));
    }
    auto w = [&](int32_t i) { return wordAt(address + i); };

    std::string raw = std::to_string(address) + ": " + std::to_string(opcode) + " ";
    for (int32_t i = 1; i <= n; ++i) {
        raw += std::to_string(w(i));
        raw += ' ';
    }
    os << raw;
    // The readable part starts at column 24 with tab stops every 8 columns.
    const auto h = static_cast<int32_t>(raw.size());
    if (h > 23) {
        os << "\n\t\t\t";
    } else {
        // For "0: 0 5 " h is 7, which gives 16 / 8 + 1 = 3 tabs, stopping at columns 8, 16 and 24;
        // for h = 23 a single tab is enough.
        for (int32_t tabs = (23 - h) / 8 + 1; tabs > 0; --tabs) {
            os << '\t';
        }
    }

    os << op::name(opcode);
    switch (opcode) {
    case op::push:
    case op::loadN:
    case op::loadL:
    case op::lid:
    case op::storeN:
    case op::assignN:
    case op::compareN:
    case op::clockLoadN:
    case op::clockStoreN:
    case op::cexpr:
    case op::cdexpr:
    case op::jmp:
    case op::jmpz:
    case op::doubleLoadN:
    case op::doubleStoreN:
    case op::doubleAssignN:
        os << ' ' << w(1);
        break;
    case op::clockCopyN:
        os << w(1);
        break;
    case op::storeI:
    case op::storeIPop:
        os << ' ' << w(1) << ' ' << w(2);
        break;
    case op::cexpri:
    case op::array:
        os << ' ' << w(1) << ' ' << w(2) << ' ' << w(3);
        break;
    case op::cdexpri:
        // Never emitted: two clocks and a double bound in its four words.
        os << ' ' << w(1) << ' ' << w(2) << ' ' << doubleOf(static_cast<uint32_t>(w(3)), static_cast<uint32_t>(w(4)));
        break;
    case op::doublePush:
        os << ' ' << doubleOf(static_cast<uint32_t>(w(1)), static_cast<uint32_t>(w(2)));
        break;
    case op::call:
    case op::ecall:
        os << ' ';
        break;
    default:
        break;
    }
    os << '\n';
}

std::ostream& Program::disassemble(std::ostream& os) const
{
    for (int32_t address = 0; address < codeSize(); address += 1 + argumentCount(opcodeAt(address))) {
        disassembleInstruction(os, address);
    }
    return os;
}

std::ostream& Program::disassembleFunction(std::ostream& os, int32_t address) const
{
    os << "Function {\n";
    // A start outside a halting fragment stops at the end of the code
    // instead of reading past it.
    while (address < codeSize()) {
        const int32_t opcode = opcodeAt(address);
        disassembleInstruction(os, address);
        if (opcode == op::halt) {
            break;
        }
        address += 1 + argumentCount(opcode);
    }
    os << "}\n";
    return os;
}
