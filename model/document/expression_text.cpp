// Text form of expressions and queries in the syntax of the model and query
// languages, with parentheses by precedence.

#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <iomanip>
#include <ostream>
#include <sstream>

namespace QUILL {

namespace {

/// Token of the binary operators and compound assignments; empty for other kinds.
std::string_view binary_token(kind_t kind)
{
    // Each token carries its own spaces. A non-empty result is also what sends a node down the
    // infix path in print, so ASSIGN is left out: its token depends on old_syntax.
    switch (kind) {
    case PLUS: return " + ";
    case MINUS: return " - ";
    case MULT: return " * ";
    case DIV: return " / ";
    case MOD: return " % ";
    case BIT_AND: return " & ";
    case BIT_OR: return " | ";
    case BIT_XOR: return " ^ ";
    case BIT_LSHIFT: return " << ";
    case BIT_RSHIFT: return " >> ";
    case AND: return " && ";
    case OR: return " || ";
    case POWER: return " ** ";
    case MIN: return " <? ";
    case MAX: return " >? ";
    case FRACTION: return " : ";
    case LT: return " < ";
    case LE: return " <= ";
    case EQ: return " == ";
    case NEQ: return " != ";
    case GE: return " >= ";
    case GT: return " > ";
    case ASS_PLUS: return " += ";
    case ASS_MINUS: return " -= ";
    case ASS_DIV: return " /= ";
    case ASS_MOD: return " %= ";
    case ASS_MULT: return " *= ";
    case ASS_AND: return " &= ";
    case ASS_OR: return " |= ";
    case ASS_XOR: return " ^= ";
    case ASS_LSHIFT: return " <<= ";
    case ASS_RSHIFT: return " >>= ";
    default: return {};
    }
}

}  // namespace

// Recursive writer behind expression_t::print. Each node kind writes its fixed text and hands its
// operands back to print, either directly or through strict and loose, which decide on
// parentheses. Output goes straight to the caller's stream, so text already written stays there if
// a later step throws.
class expression_printer
{
public:
    expression_printer(std::ostream& os, bool old_syntax): os{os}, old_syntax{old_syntax} {}

    void print(const expression_t& e);

private:
    using node_t = expression_t::expression_data;

    // Borrowed from the caller; it must outlive the printer.
    std::ostream& os;
    bool old_syntax;

    static const expression_t& sub(const node_t& n, size_t i)
    {
        // A static null handle gives missing operands something to bind a reference to. Since
        // print ignores null handles, a node with too few operands prints with gaps instead of
        // reading past the vector.
        static const expression_t none;
        return i < n.subs.size() ? n.subs[i] : none;
    }

    void sub_text(const node_t& n, size_t i) { print(sub(n, i)); }

    /// Strict rule: parentheses when the operand binds less tightly than p.
    void strict(const node_t& n, size_t i, int32_t p) { operand(sub(n, i), p, false); }
    /// Loose rule: parentheses also when the operand binds equally tightly.
    void loose(const node_t& n, size_t i, int32_t p) { operand(sub(n, i), p, true); }

    /// The kinds that model texts build without a precedence of their own
    /// (the freeze operator binds loosest of all) are always parenthesised.
    static int32_t operand_precedence(int32_t kind)
    {
        // A result of -1 is below every non-negative p, so the test in operand adds parentheses
        // under both the strict and the loose rule.
        if (kind == FREEZE || kind == MITL_EXISTS_DYNAMIC || kind == MITL_FORALL_DYNAMIC)
            return -1;
        return get_precedence(static_cast<kind_t>(kind));
    }

    void operand(const expression_t& e, int32_t p, bool loose)
    {
        // A missing operand prints nothing and needs no parentheses.
        if (e.empty())
            return;
        const int32_t q = operand_precedence(e.data->kind);
        // With equal precedence only the loose side gets parentheses: (a - b) - c prints as a - b
        // - c, while a - (b - c) keeps its parentheses and so its meaning.
        if (q < p || (loose && q == p)) {
            os << '(';
            print(e);
            os << ')';
        } else {
            print(e);
        }
    }

    void list(const node_t& n, size_t from, size_t to, std::string_view separator)
    {
        // The range is half-open, and from at or above to prints nothing. The separator is written
        // even around a missing operand.
        for (size_t i = from; i < to; ++i) {
            if (i > from)
                os << separator;
            sub_text(n, i);
        }
    }

    /// "#" for a step bound, the clock for a clock bound, then "<=" and the bound.
    void bound_prefix(const node_t& n, size_t kind_index, size_t bound_index)
    {
        // For a bound of 100, a constant 0 gives "#<=100", another integer constant gives "<=100",
        // and an expression x gives "x<=100". A constant here must hold an integer, since
        // integer() throws for the other alternatives.
        const expression_t& k = sub(n, kind_index);
        if (!k.empty()) {
            if (k.data->kind == CONSTANT) {
                if (k.data->integer() == 0)
                    os << '#';
            } else {
                print(k);
            }
        }
        os << "<=";
        sub_text(n, bound_index);
    }

    /// "; " and the number of runs, unless the node has none (a negative count).
    void runs(const node_t& n, size_t index)
    {
        // The INT test must come before integer(), which throws on a double constant. A count of 0
        // is still printed, as "; 0"; only negative or missing counts are dropped.
        const expression_t& r = sub(n, index);
        if (r.empty() || (r.data->kind == CONSTANT && r.data->type.is(INT) && r.data->integer() < 0))
            return;
        os << "; ";
        print(r);
    }

    void path_marker(const expression_t& e)
    {
        // The path kind is stored as an integer constant equal to the BOX enumerator. A missing
        // operand or another value prints as the eventually form.
        const bool box = !e.empty() && e.data->kind == CONSTANT && e.data->integer() == BOX && e.data->type.is(INT);
        os << (box ? "[] " : "<> ");
    }

    void constant(const node_t& n)
    {
        // The node's type, not the variant index, selects the alternative, so both must agree or
        // std::get throws. A type other than these three falls through to the truth value: a
        // stored 1 prints as "true".
        const type_t& t = n.type;
        if (t.is(DOUBLE))
            os << std::get<node_t::double_value>(n.value);
        else if (t.is(STRING))
            string_value(n);
        else if (t.is(INT))
            os << n.integer();
        else
            os << (n.integer() != 0 ? "true" : "false");
    }

    void string_value(const node_t& n)
    {
        // The text is written without quotes or escapes; a form that needs quotes adds them
        // itself. A null table or an index past its end prints nothing.
        const string_ref_t& ref = std::get<node_t::string_value>(n.value);
        if (ref.table != nullptr && ref.index < ref.table->size())
            os << (*ref.table)[ref.index];
    }

    /// "A[] (p && A<> q)": the one form in which the query grammar reads an
    /// eventually inside a conjunction.
    void safe_buchi(const expression_t& safe, const expression_t& goal)
    {
        // The left side follows the strict rule for AND, so a looser operand gets parentheses. The
        // goal needs none because the closing parenthesis ends it.
        os << "A[] (";
        operand(safe, get_precedence(AND), false);
        os << " && A<> ";
        print(goal);
        os << ')';
    }

    void atl(const node_t& n, const expression_t& e);
    void dot(const node_t& n, int32_t p);
};

void expression_printer::atl(const node_t& n, const expression_t& e)
{
    // Relies on the enumerators from ATL_UNTIL onwards alternating between plain and dual forms:
    // an even distance is plain, an odd one dual. Reordering them would swap the brackets.
    const bool dual = (n.kind - ATL_UNTIL) % 2 == 1;
    // The first m operands are the agents, and the path operands follow from index m.
    const size_t m = e.get_coalition_size();
    os << (dual ? "[[" : "<<");
    // Base and fill persist on a stream, so they are saved here and restored after each agent;
    // otherwise numbers in the formula would come out in hexadecimal.
    const auto flags = os.flags();
    const auto fill = os.fill();
    for (size_t i = 0; i < m; ++i) {
        os << '#';
        os.fill('0');
        // The width applies to the next insertion only, so it is set after '#' has been written.
        // An agent with the integer 255 then prints as "#0000ff".
        os.width(6);
        os.setf(std::ios::hex, std::ios::basefield);
        sub_text(n, i);
        // An agent that prints nothing leaves the width pending, which would pad the separator
        // that follows.
        os.width(0);
        os.flags(flags);
        os.fill(fill);
        if (i + 1 < m)
            os << ", ";
    }
    os << (dual ? "]] " : ">> ");
    // Only the until forms have a second path operand, at m + 1. The remaining kinds fall to the
    // default and print as next.
    switch (n.kind) {
    case ATL_UNTIL:
    case ATL_DUAL_UNTIL:
        os << '[';
        sub_text(n, m);
        os << " U ";
        sub_text(n, m + 1);
        os << "] ";
        break;
    case ATL_EVENTUALLY:
    case ATL_DUAL_EVENTUALLY: os << "<> "; sub_text(n, m); break;
    case ATL_ALWAYS:
    case ATL_DUAL_ALWAYS: os << "[] "; sub_text(n, m); break;
    default: os << "X "; sub_text(n, m); break;
    }
}

void expression_printer::dot(const node_t& n, int32_t p)
{
    const expression_t& s = sub(n, 0);
    if (s.empty())
        return;
    // Field names come from the type of the left operand. If it is neither a process nor a record,
    // nothing is printed, not even the operand.
    const type_t t = s.data->type;
    if (!t.is(PROCESS) && !t.is(RECORD))
        return;
    loose(n, 0, p);
    os << '.';
    const int32_t index = n.integer();
    // For a record of size 2, index 1 prints its label and index 5 prints the number 5. The value
    // 0x7fffffff bypasses the range test and is passed to get_record_label as it is.
    if (index == 0x7fffffff || (index >= 0 && static_cast<size_t>(index) < t.get_record_size()))
        os << t.get_record_label(static_cast<size_t>(index));
    else
        os << index;  // a field the type does not have: show its number rather than read past the fields
}

void expression_printer::print(const expression_t& e)
{
    if (e.empty())
        return;
    const node_t& n = *e.data;
    const int32_t p = try_get_precedence(n.kind);
    const size_t size = e.get_size();

    // Strict on the left and loose on the right makes these operators read as left-associative.
    // This test comes before the switch, so a kind that has a token never reaches a case there.
    if (const auto token = binary_token(n.kind); !token.empty()) {
        strict(n, 0, p);
        os << token;
        loose(n, 1, p);
        return;
    }
    if (is_builtin(n.kind)) {
        os << get_builtin_name(n.kind) << '(';
        // The argument count comes from the built-in's arity, not from the stored operands, so a
        // missing argument leaves its comma in place.
        list(n, 0, static_cast<size_t>(get_builtin_arity(n.kind)), ",");
        os << ')';
        return;
    }
    if (is_atl(n.kind)) {
        atl(n, e);
        return;
    }

    switch (n.kind) {
    // The loose right side puts parentheses around a nested assignment: a = (b = c).
    case ASSIGN:
        strict(n, 0, p);
        os << (old_syntax ? " := " : " = ");
        loose(n, 1, p);
        break;
    // Both operands are always parenthesised, so precedence plays no part.
    case XOR:
        os << '(';
        sub_text(n, 0);
        os << ") xor (";
        sub_text(n, 1);
        os << ')';
        break;
    case RATE: sub_text(n, 0); os << '\''; break;
    case FREEZE: os << sub(n, 0).str() << " @ " << sub(n, 1).str(); break;
    case NOT: os << '!'; loose(n, 0, p); break;
    case FORALL:
    case EXISTS:
    case SUM: {
        os << (n.kind == FORALL ? "forall(" : n.kind == EXISTS ? "exists(" : "sum(");
        // A bound variable with a symbol prints as name and type, for example "forall(i:" followed
        // by the type's text; without a symbol the operand is printed as an ordinary expression.
        const expression_t& var = sub(n, 0);
        if (!var.empty() && !var.data->symbol.empty())
            os << var.data->symbol.get_name() << ':' << var.data->symbol.get_type().str();
        else
            print(var);
        os << ") ";
        sub_text(n, 1);
        break;
    }
    case EF: os << "E<> "; sub_text(n, 0); break;
    case EG: os << "E[] "; sub_text(n, 0); break;
    case AF: os << "A<> "; sub_text(n, 0); break;
    case AG:
        // A conjunction whose right operand is an AF node takes the same text as A_BUCHI, with p
        // from the left of the conjunction and q from inside the AF. An AF on the left is not
        // matched and prints the ordinary way.
        if (const expression_t& body = sub(n, 0); !body.empty() && body.data->kind == AND) {
            const expression_t& eventually = sub(*body.data, 1);
            if (!eventually.empty() && eventually.data->kind == AF) {
                safe_buchi(sub(*body.data, 0), sub(*eventually.data, 0));
                break;
            }
        }
        os << "A[] ";
        sub_text(n, 0);
        break;
    case LEADS_TO: sub_text(n, 0); os << " --> "; sub_text(n, 1); break;
    case A_UNTIL:
    case A_WEAK_UNTIL:
        os << "A[";
        sub_text(n, 0);
        os << (n.kind == A_UNTIL ? " U " : " W ");
        sub_text(n, 1);
        os << "] ";
        break;
    case A_BUCHI: safe_buchi(sub(n, 0), sub(n, 1)); break;
    // Operands: 0 runs, 1 bound kind, 2 bound, 3 formula. Operand 4 is the probability threshold
    // for a hypothesis but the right side of an until for a diamond estimate. With bound kind 0,
    // bound 100 and 50 runs, an eventually estimate gives "Pr[#<=100; 50](<> p)".
    case PROBA_HYPOTHESIS_BOX:
    case PROBA_HYPOTHESIS_DIAMOND:
    case PROBA_ESTIMATE_BOX:
    case PROBA_ESTIMATE_DIAMOND: {
        const bool box = n.kind == PROBA_HYPOTHESIS_BOX || n.kind == PROBA_ESTIMATE_BOX;
        os << "Pr[";
        bound_prefix(n, 1, 2);
        runs(n, 0);
        // An estimate over an until keeps its right operand; the eventually
        // form stores true there.
        if (const expression_t& right = sub(n, 4); n.kind == PROBA_ESTIMATE_DIAMOND && !right.is_true()) {
            os << "](";
            sub_text(n, 3);
            os << " U ";
            print(right);
            os << ')';
            break;
        }
        os << (box ? "]([] " : "](<> ");
        sub_text(n, 3);
        os << ')';
        if (n.kind == PROBA_HYPOTHESIS_BOX || n.kind == PROBA_HYPOTHESIS_DIAMOND) {
            os << " >= ";
            if (const expression_t& prob = sub(n, 4); !prob.empty())
                os << prob.get_double_value();
        }
        break;
    }
    // Two groups of four operands, 0 to 3 and 4 to 7, each holding bound kind, bound, path kind
    // and formula. There is no operand for the number of runs.
    case PROBA_COMPARE:
        os << "Pr[";
        bound_prefix(n, 0, 1);
        os << "] (";
        path_marker(sub(n, 2));
        sub_text(n, 3);
        os << ") >= Pr[";
        bound_prefix(n, 4, 5);
        os << "] (";
        path_marker(sub(n, 6));
        sub_text(n, 7);
        os << ')';
        break;
    case PROBA_EXPECTED: {
        os << "E[";
        bound_prefix(n, 1, 2);
        runs(n, 0);
        os << "] (";
        // A non-zero integer selects max; zero or a missing operand selects min.
        const expression_t& aggregation = sub(n, 3);
        os << (!aggregation.empty() && aggregation.data->integer() != 0 ? "max: " : "min: ");
        sub_text(n, 4);
        os << ')';
        break;
    }
    case SIMULATE:
    case SIMULATE_REACH: {
        os << "simulate[";
        bound_prefix(n, 1, 2);
        runs(n, 0);
        os << "] {";
        // The observed expressions start at operand 3. The reach form keeps two more at the end
        // and prints them in reverse: with six operands, 3 goes inside the braces, then 5, then 4.
        // The size tests stop the unsigned subtraction from wrapping.
        if (n.kind == SIMULATE) {
            list(n, 3, size, ", ");
            os << '}';
        } else {
            list(n, 3, size >= 2 ? size - 2 : 0, ", ");
            os << "} : ";
            if (size >= 1)
                sub_text(n, size - 1);
            os << " : ";
            if (size >= 2)
                sub_text(n, size - 2);
        }
        break;
    }
    case BOX: os << "[]"; break;
    case DIAMOND: os << "<>"; break;
    case CONTROL: os << "control: "; sub_text(n, 0); break;
    case PO_CONTROL: os << "{ "; sub_text(n, 0); os << "} control: "; sub_text(n, 1); break;
    case EF_CONTROL: os << "E<> control: "; sub_text(n, 0); break;
    case CONTROL_T2:
        os << "control_t*(";
        sub_text(n, 0);
        os << ',';
        sub_text(n, 1);
        os << "): ";
        sub_text(n, 2);
        break;
    case CONTROL_T1: os << "control_t*("; sub_text(n, 0); os << "): "; sub_text(n, 1); break;
    case CONTROL_T0: os << "control_t*: "; sub_text(n, 0); break;
    case CONTROL_BOUNDED: os << "control["; bound_prefix(n, 0, 1); os << "]: "; sub_text(n, 2); break;
    // The text order differs from the operand order: 3 is the expression in parentheses, 0 and 1
    // the bound, 2 the goal, and 5 and 6 the optional lists. Operand 4 is not printed. If 5 is a
    // list but 6 is not, the second pair of braces stays empty.
    case MIN_EXP:
    case MAX_EXP: {
        os << (n.kind == MIN_EXP ? "minE(" : "maxE(");
        sub_text(n, 3);
        os << ")[";
        bound_prefix(n, 0, 1);
        os << ']';
        if (const expression_t& f = sub(n, 5); !f.empty() && f.data->kind == LIST) {
            os << " {";
            print(f);
            os << "} -> {";
            if (const expression_t& g = sub(n, 6); !g.empty() && g.data->kind == LIST)
                print(g);
            os << '}';
        }
        os << " : <> ";
        sub_text(n, 2);
        break;
    }
    case SAVE_STRATEGY:
        os << "saveStrategy(";
        // std::quoted adds the quotes and escapes quotes and backslashes inside the file name; the
        // strategy name is written bare.
        if (const expression_t& file = sub(n, 0); !file.empty())
            os << std::quoted(file.get_string_value());
        os << ", ";
        if (const expression_t& name = sub(n, 1); !name.empty())
            os << name.get_string_value();
        os << ')';
        break;
    case LOAD_STRATEGY: {
        os << "loadStrategy";
        const expression_t& f = sub(n, 1);
        const expression_t& g = sub(n, 2);
        // The lists are recognised by the kind of their type, not of the node as in MIN_EXP, and
        // both must qualify or neither is printed. The file operand is stored first but written
        // last.
        if (!f.empty() && !g.empty() && f.data->type.get_kind() == LIST && g.data->type.get_kind() == LIST) {
            os << '{';
            print(f);
            os << "} -> {";
            print(g);
            os << '}';
        }
        os << "(\"";
        sub_text(n, 0);
        os << "\")";
        break;
    }
    case SUP:
    case INF:
    case BOUNDS:
        os << (n.kind == SUP ? "sup{" : n.kind == INF ? "inf{" : "bounds{");
        sub_text(n, 0);
        os << "}: ";
        sub_text(n, 1);
        break;
    case VALUE:
    case CONSTANT: constant(n); break;
    case IDENTIFIER:
        if (!n.symbol.empty())
            os << n.symbol.get_name();
        break;
    // The strict rule lets chained indexing print as a[1][2]. The index needs no parentheses
    // because the brackets delimit it.
    case ARRAY:
        strict(n, 0, p);
        os << '[';
        sub_text(n, 1);
        os << ']';
        break;
    case POST_INCREMENT: loose(n, 0, p); os << "++"; break;
    case POST_DECREMENT: loose(n, 0, p); os << "--"; break;
    case PRE_INCREMENT: os << "++"; loose(n, 0, p); break;
    case PRE_DECREMENT: os << "--"; loose(n, 0, p); break;
    // The loose rule prints a nested minus as -(-x); without the parentheses the two signs would
    // join into a decrement.
    case UNARY_MINUS: os << '-'; loose(n, 0, p); break;
    case LIST: list(n, 0, size, ", "); break;
    case DOT: dot(n, p); break;
    // A conditional nested in one of the three places gets parentheses, as in a ? b : (c ? d : e),
    // so the text does not depend on associativity.
    case INLINE_IF:
        loose(n, 0, p);
        os << " ? ";
        loose(n, 1, p);
        os << " : ";
        loose(n, 2, p);
        break;
    case COMMA: sub_text(n, 0); os << ", "; sub_text(n, 1); break;
    case SYNC: {
        sub_text(n, 0);
        // The node must hold the sync alternative of the variant, or std::get throws. For channel
        // c, 0 prints "c?" and 1 prints "c!"; other values print the channel alone.
        const int32_t sync = std::get<node_t::sync_value>(n.value);
        if (sync == 0)
            os << '?';
        else if (sync == 1)
            os << '!';
        break;
    }
    case DEADLOCK: os << "deadlock"; break;
    // Operand 0 is the callee and the arguments start at 1, the same layout
    // collect_possible_writes relies on.
    case FUNCALL:
    case FUNCALL_EXT:
        sub_text(n, 0);
        os << '(';
        list(n, 1, size, ", ");
        os << ')';
        break;
    case TYPEDEF: os << "typedef"; break;
    case MITL_FORMULA: os << "MITL: "; sub_text(n, 0); break;
    // Operands 1 and 2 are the interval between the two formulas, so with 0 and 5 an until prints
    // as "pU[0;5]q".
    case MITL_UNTIL:
    case MITL_RELEASE:
        sub_text(n, 0);
        os << (n.kind == MITL_UNTIL ? "U[" : "R[");
        sub_text(n, 1);
        os << ';';
        sub_text(n, 2);
        os << ']';
        sub_text(n, 3);
        break;
    case MITL_CONJ: sub_text(n, 0); os << "/\\"; sub_text(n, 1); break;
    case MITL_DISJ: sub_text(n, 0); os << "\\/"; sub_text(n, 1); break;
    case MITL_NEXT: os << "X("; sub_text(n, 0); os << ')'; break;
    case MITL_ATOM:
    case PROCESS_VAR: sub_text(n, 0); break;
    // All six kinds share one three-operand layout and differ only in the opening word.
    case MITL_EXISTS_DYNAMIC:
    case EXISTS_DYNAMIC:
    case MITL_FORALL_DYNAMIC:
    case FORALL_DYNAMIC:
    case SUM_DYNAMIC:
    case FOREACH_DYNAMIC:
        os << (n.kind == MITL_EXISTS_DYNAMIC || n.kind == EXISTS_DYNAMIC   ? "exists("
               : n.kind == MITL_FORALL_DYNAMIC || n.kind == FORALL_DYNAMIC ? "forall("
               : n.kind == SUM_DYNAMIC                                     ? "sum("
                                                                           : "foreach (");
        sub_text(n, 0);
        os << " : ";
        sub_text(n, 1);
        os << " )( ";
        sub_text(n, 2);
        os << ')';
        break;
    case SPAWN: os << "SPAWN"; break;
    case EXIT: os << "EXIT"; break;
    case NUMOF: os << "numof("; sub_text(n, 0); os << ')'; break;
    // Operand 1 is written before the dot and operand 0 after it, the reverse of their stored
    // order.
    case DYNAMIC_DOT: sub_text(n, 1); os << '.'; sub_text(n, 0); break;
    default: break;  // forms that are never printed
    }
}

std::ostream& expression_t::print(std::ostream& os, bool old_syntax) const
{
    // The printer works on the caller's stream directly, so its precision and base affect the
    // numbers.
    expression_printer{os, old_syntax}.print(*this);
    return os;
}

std::string expression_t::str(bool old_syntax) const
{
    std::ostringstream os;
    print(os, old_syntax);
    return os.str();
}

// Going through str makes the text independent of the target's precision and base, and a pending
// width pads the whole expression instead of its first token.
std::ostream& operator<<(std::ostream& os, const expression_t& expression) { return os << expression.str(); }

}  // namespace QUILL
