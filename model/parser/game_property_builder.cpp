/*
 * Sorts game, strategy and ATL queries into property kinds and keeps a table of named strategies
 * for later queries to refer to. subjection and imitation look up such names and hold the records
 * as pending; typeProperty moves them into the newest record, so they must be called before their
 * query is typed. classifyGame then picks the kind, and formulas it does not know go on to
 * PropertyBuilder. strategy_declaration names the last accepted record, so it follows property.
 * The table stores pointers to property records, which must keep their addresses while a name
 * refers to them.
 */
#include "model/parser/game_property_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

#include <utility>

namespace QUILL {

namespace {

constexpr const char* invalidControl = "$Invalid_control_synthesis_property_type";
constexpr const char* invalidTimeOptimal = "$Invalid_type_of_time_optimal_control_synthesis_property";
constexpr const char* partialObservationStrategy =
    "The strategy of a game of partial observation cannot be stored under a name";

/// Code of a path formula under a control objective, from the codes for
/// A<>, A[ U ], A[] and A[ W ] (PROP_NONE where the objective does not allow it).
int32_t pathCode(const expression_t& path, int32_t af, int32_t au, int32_t ag, int32_t aw, const char* message)
{
    int32_t code = PROP_NONE;
    switch (path.get_kind()) {
    case AF: code = af; break;
    case A_UNTIL: code = au; break;
    case AG: code = ag; break;
    case A_WEAK_UNTIL: code = aw; break;
    default: break;
    }
    // PROP_NONE covers both a formula that is none of the four path forms and one whose code the
    // caller left out, so both are refused with the caller's message.
    if (code == PROP_NONE)
        throw TypeException{message};
    return code;
}

}  // namespace

DuelPropertyBuilder::~DuelPropertyBuilder() = default;

void DuelPropertyBuilder::property()
{
    // The record count shows whether the base class added a record. If it did not, the pending
    // references belong to no query and are dropped, or the next query would inherit them.
    const size_t before = properties().size();
    PropertyBuilder::property();
    if (properties().size() == before) {
        pendingSubjections.clear();
        pendingImitation = nullptr;
    }
}

void DuelPropertyBuilder::strategy_declaration(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    // The old entry goes before the new query is looked at. If that query was not accepted, the
    // name is left undeclared and no longer leads to the earlier strategy.
    if (strategies.erase(text) > 0)
        report_warning(duplicate_definition_error(text));
    if (properties().empty() || !lastPropertyAccepted())
        return;
    PropertyRecord& record = lastRecord();
    // Depends on the partial observation kinds standing together in the enumeration, from AF to
    // AW.
    if (record.kind >= PROP_PO_CONTROL_AF && record.kind <= PROP_PO_CONTROL_AW) {
        // Nothing can run under, save or show the strategy of a game of
        // partial observation: the name would stand for another game's.
        refuseLastRecord(TypeException{partialObservationStrategy});
        return;
    }
    // Stores the address of the record, not a copy. The erase above guarantees that emplace finds
    // the name free.
    strategies.emplace(text, &record);
    record.strategyName = text;
}

const PropertyRecord* DuelPropertyBuilder::declaredStrategy(const char* name)
{
    // A null name is looked up as the empty string. An undeclared name is reported here, so
    // callers just skip a null result.
    const std::string text = name != nullptr ? name : "";
    const PropertyRecord* record = strategy(text);
    if (record == nullptr)
        report_error(strategy_not_declared_error(text));
    return record;
}

void DuelPropertyBuilder::subjection(const char* name)
{
    if (const PropertyRecord* record = declaredStrategy(name))
        pendingSubjections.push_back(record);
}

void DuelPropertyBuilder::imitation(const char* name)
{
    if (const PropertyRecord* record = declaredStrategy(name))
        pendingImitation = record;
}

const PropertyRecord* DuelPropertyBuilder::strategy(const std::string& name) const
{
    const auto found = strategies.find(name);
    return found == strategies.end() ? nullptr : found->second;
}

void DuelPropertyBuilder::forgetProperties()
{
    // The entries point to property records, so they must not outlive them.
    strategies.clear();
    abandonQuery();
}

bool DuelPropertyBuilder::isReferenced(const PropertyRecord& record) const
{
    // Later queries reach earlier records only through the declared names.
    for (const auto& [name, declared] : strategies) {
        if (declared == &record) {
            return true;
        }
    }
    return false;
}

void DuelPropertyBuilder::abandonQuery()
{
    pendingSubjections.clear();
    pendingImitation = nullptr;
}

void DuelPropertyBuilder::typeProperty(expression_t formula)
{
    // The pending references are moved out before classification, which may throw; a refused query
    // thus leaves none behind for the next one.
    PropertyRecord& record = lastRecord();
    record.subjections = std::move(pendingSubjections);
    // A moved-from vector has unspecified contents, so it is cleared explicitly.
    pendingSubjections.clear();
    record.imitation = std::exchange(pendingImitation, nullptr);
    if (!classifyGame(formula, record)) {
        PropertyBuilder::typeProperty(std::move(formula));
        return;
    }
    // Another test on enumeration order: kinds in this range are checked as simulated models and
    // are exempt from the ban on strict invariants that holds for the other game kinds.
    if (record.kind >= PROP_SMC_CONTROL_AU && record.kind <= PROP_MAX_EXP) {
        checkSimulatedModel();
    } else if (document->has_strict_invariants) {
        throw TypeException{"$DUEL_properties_cannot_be_checked_for_systems_with_strict_invariants"};
    }
}

// Fills in the record and returns true for game and strategy formulas. For any other kind it
// returns false without touching the record.
bool DuelPropertyBuilder::classifyGame(const expression_t& formula, PropertyRecord& record) const
{
    switch (formula.get_kind()) {
    case CONTROL: {
        const expression_t goal = formula[0];
        record.strategyClass = 1;
        record.expression = goal;
        // A[] is split by what it encloses. A[] A<> p is a Büchi goal and keeps A<> p as its
        // expression; A[] (q && A<> p) becomes A_BUCHI(q, p). The A<> is recognised just as the
        // right operand of the conjunction; in any other place the goal counts as plain A[].
        if (goal.get_kind() == AG) {
            const expression_t& inner = goal[0];
            if (inner.get_kind() == AF) {
                record.expression = inner;
                record.kind = PROP_CONTROL_BUCHI;
            } else if (inner.get_kind() == AND && inner[1].get_kind() == AF) {
                record.expression = expression_t::create_binary(A_BUCHI, inner[0], inner[1][0],
                                                                inner.get_position(), inner.get_type());
                record.kind = PROP_CONTROL_SAFE_BUCHI;
            } else {
                record.kind = PROP_CONTROL_AG;
            }
            return true;
        }
        // A[] has returned above, so its code is PROP_NONE here.
        record.kind = pathCode(goal, PROP_CONTROL_AF, PROP_CONTROL_AU, PROP_NONE, PROP_CONTROL_AW, invalidControl);
        return true;
    }
    case EF_CONTROL:
        record.strategyClass = 1;
        record.expression = formula[0];
        record.kind = pathCode(formula[0], PROP_EF_CONTROL_AF, PROP_EF_CONTROL_AU, PROP_EF_CONTROL_AG,
                               PROP_EF_CONTROL_AW, invalidControl);
        return true;
    case CONTROL_T2:
        record.strategyClass = 1;
        // The path formula is the third operand here, the second in CONTROL_T1 and the first in
        // CONTROL_T0. A[] and weak until are refused in all three.
        record.kind = pathCode(formula[2], PROP_CONTROL_TOPT_AF, PROP_CONTROL_TOPT_AU, PROP_NONE, PROP_NONE, invalidTimeOptimal);
        return true;
    case CONTROL_T1:
        record.strategyClass = 1;
        record.kind =
            pathCode(formula[1], PROP_CONTROL_TOPT_DEF1_AF, PROP_CONTROL_TOPT_DEF1_AU, PROP_NONE, PROP_NONE, invalidTimeOptimal);
        return true;
    case CONTROL_T0:
        record.strategyClass = 1;
        record.expression = formula[0];
        record.kind =
            pathCode(formula[0], PROP_CONTROL_TOPT_DEF2_AF, PROP_CONTROL_TOPT_DEF2_AU, PROP_NONE, PROP_NONE, invalidTimeOptimal);
        return true;
    case PO_CONTROL:
        record.kind = pathCode(formula[1], PROP_PO_CONTROL_AF, PROP_PO_CONTROL_AU, PROP_PO_CONTROL_AG,
                               PROP_PO_CONTROL_AW, invalidControl);
        // Tested after the path formula, so an unsupported path is the error raised when both
        // apply.
        if (document->has_strict_lower_bound_on_controllable_edges)
            throw TypeException{
                "$(PO)DUEL_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards"};
        return true;
    case CONTROL_BOUNDED:
        record.strategyClass = 2;
        record.kind = pathCode(formula[2], PROP_SMC_CONTROL_AF, PROP_SMC_CONTROL_AU, PROP_NONE, PROP_NONE, invalidControl);
        return true;
    case MIN_EXP:
        record.strategyClass = 2;
        record.kind = PROP_MIN_EXP;
        return true;
    case MAX_EXP:
        record.strategyClass = 2;
        record.kind = PROP_MAX_EXP;
        return true;
    case LOAD_STRATEGY:
        record.strategyClass = 2;
        record.kind = PROP_LOAD_STRAT;
        return true;
    case SAVE_STRATEGY: record.kind = PROP_SAVE_STRAT; return true;
    default: return false;
    }
}

AtlPropertyBuilder::~AtlPropertyBuilder() = default;

void AtlPropertyBuilder::typeProperty(expression_t formula)
{
    const kind_t kind = formula.get_kind();
    // ATL and FREEZE formulas are caught first because classifyGame has no case for them and would
    // let them pass to PropertyBuilder.
    if (kind == FREEZE || is_atl(kind)) {
        lastRecord().kind = PROP_ATL;
        return;
    }
    DuelPropertyBuilder::typeProperty(std::move(formula));
}

}  // namespace QUILL
