/*
 * Recognises expression code that does nothing but store constants in integers and clocks or add
 * constants to integers, and carries it out directly on the value arrays. decode translates the
 * code into a list of stores in execution order, and apply replays that list, so decode has to
 * succeed first. When decode fails the list is empty; when apply fails the arrays hold their
 * former values.
 */
#include "compiler/bytecode/constant_stores.h"

#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program_expression.h"
#include "system/basic_expressions.h"
#include "system/variable.h"

#include <typeinfo>

bool ConstantStores::decode(const Expression& expression)
{
    stores.clear();
    if (const auto* constant = dynamic_cast<const Constant*>(&expression)) {
        // The constant 1 decodes to an empty list, which apply accepts without changing anything.
        // Other constants are refused.
        return constant->getValue() == 1;
    }
    const FragmentReader code(&expression);
    if (!code.valid()) {
        return false;
    }
    const auto word = [&code](int32_t at) { return code.word(at); };
    const auto slotOf = [](const Variable* variable) {
        return static_cast<uint32_t>(static_cast<const StateVariable*>(variable)->getNr());
    };
    for (int32_t at = code.start(); word(at) != op::halt;) {
        // Ends the scan as soon as the list is one entry too long; the test after the loop then
        // refuses it. The limit matters because apply keeps the old values in an array of that
        // size.
        if (stores.size() > maximumStores) {
            break;
        }
        const int32_t opcode = word(at);
        const int32_t number = word(at + 1);
        const Variable* variable = code.variable(number);
        const bool clock = variable != nullptr && typeid(*variable) == typeid(ClockVariable);
        const bool integer = FragmentReader::plainInteger(variable);
        if ((opcode == op::storeI || opcode == op::storeIPop) && (clock || integer)) {
            if (clock) {
                const auto* c = static_cast<const ClockVariable*>(variable);
                stores.push_back(Store{nullptr, c, c->getIndex(), word(at + 2), false});
            } else {
                stores.push_back(
                    Store{static_cast<const StateVariable*>(variable), nullptr, slotOf(variable), word(at + 2), false});
            }
            at += 3;
        } else if (opcode == op::push && integer && word(at + 2) == op::lid && word(at + 3) == number &&
                   word(at + 4) == op::push && (word(at + 6) == op::plus || word(at + 6) == op::minus) &&
                   word(at + 7) == op::store) {
            // push v; lid v; push c; plus|minus; store (then a pop, or the end)
            const auto amount = static_cast<uint32_t>(word(at + 5));
            // Subtraction is kept as a negative increment: for v - 3 the delta is -3. Unsigned
            // arithmetic keeps the negation defined for every amount.
            const auto delta = static_cast<int32_t>(word(at + 6) == op::plus ? amount : 0u - amount);
            stores.push_back(Store{static_cast<const StateVariable*>(variable), nullptr, slotOf(variable), delta, true});
            at += 8;
        } else if (opcode == op::push && integer && word(at + 2) == op::push && word(at + 4) == op::increment) {
            // push v; push c; increment: v += c
            stores.push_back(
                Store{static_cast<const StateVariable*>(variable), nullptr, slotOf(variable), word(at + 3), true});
            at += 5;
        } else if (opcode == op::lid && (integer || clock)) {
            at += 2;  // a read whose value is not used, as of v++
        } else if (opcode == op::pop) {
            at += 1;
        } else {
            stores.clear();
            return false;
        }
    }
    if (stores.size() > maximumStores) {
        stores.clear();
        return false;
    }
    return true;
}

bool ConstantStores::apply(int32_t* integers, double* clocks) const
{
    // The values overwritten, to put back when a later store is refused.
    double before[maximumStores];
    std::size_t done = 0;
    for (; done < stores.size(); ++done) {
        const Store& store = stores[done];
        if (store.clock != nullptr) {
            if (!store.clock->admits(store.value)) {
                break;
            }
            before[done] = clocks[store.slot];
            clocks[store.slot] = store.value;
            continue;
        }
        int32_t value = store.value;
        if (store.increment) {
            // The sum wraps instead of overflowing, and the range test below judges the result:
            // with a range of 0 to 5, adding 1 to 5 gives 6 and is refused.
            value = static_cast<int32_t>(static_cast<uint32_t>(integers[store.slot]) + static_cast<uint32_t>(value));
        }
        if (value < store.integer->getMin() || value > store.integer->getMax()) {
            break;
        }
        // A double holds every int32_t exactly, so one array can keep the old values of integers
        // and clocks alike.
        before[done] = integers[store.slot];
        integers[store.slot] = value;
    }
    if (done == stores.size()) {
        return true;
    }
    // Undone from last to first, because a slot may be stored twice. If v goes from 1 to 2 to 3
    // before a refusal, the saved values are 1 and 2, and only the reverse order ends at 1. The
    // refused store itself wrote nothing.
    while (done > 0) {
        --done;
        const Store& store = stores[done];
        if (store.clock != nullptr) {
            clocks[store.slot] = before[done];
        } else {
            integers[store.slot] = static_cast<int32_t>(before[done]);
        }
    }
    return false;
}
