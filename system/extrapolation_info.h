#ifndef ZORVEL_SYSTEM_EXTRAPOLATION_INFO_H
#define ZORVEL_SYSTEM_EXTRAPOLATION_INFO_H

// Clock bounds for extrapolation: per clock the largest constant it is
// compared with from below and from above, and the difference constraints
// between two clocks that occur. A plain value (maps and a set it owns),
// filled by letting a System, a location or an expression accept it, and
// merged along edges by the local-bound analysis. A clock without an entry
// counts as -1073741823; 1073741823 means unbounded. A new info holds clock 0
// with 0 in both maps.

#include "dbm/bound.h"
#include "system/interval_list.h"
#include "system/model_element.h"
#include "system/visitors.h"

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor
{
public:
    static constexpr int32_t absent = -1073741823;
    static constexpr int32_t unbounded = 1073741823;

    /// (clock i, clock j, raw bound): x_i - x_j bounded by the raw bound.
    using Difference = std::tuple<uint32_t, uint32_t, dbm::raw_bound_t>;

    ExtrapolationInfo();
    ExtrapolationInfo(const ExtrapolationInfo&) = default;
    ExtrapolationInfo& operator=(const ExtrapolationInfo&) = default;
    ExtrapolationInfo(ExtrapolationInfo&&) noexcept = default;
    ExtrapolationInfo& operator=(ExtrapolationInfo&&) noexcept = default;
    ~ExtrapolationInfo() override;

    bool updateLower(uint32_t clock, int32_t bound);
    bool updateUpper(uint32_t clock, int32_t bound);
    /// Both bounds of the clock become `bound`, whatever they were.
    void setBounds(uint32_t clock, int32_t bound)
    {
        lowers[clock] = bound;
        uppers[clock] = bound;
    }
    void addDifference(uint32_t i, uint32_t j, dbm::raw_bound_t bound) { differences.emplace(i, j, bound); }
    /// The stored bound, or `absent`.
    int32_t lower(uint32_t clock) const;
    int32_t upper(uint32_t clock) const;

    bool merge(const ExtrapolationInfo& other);
    /// Merges the bounds of every clock outside the sorted intervals of
    /// excluded; the difference constraints are merged regardless.
    bool mergeExcept(const ExtrapolationInfo& other, const IntervalList& excluded);
    /// The bounds that an update writing the clocks `written` from
    /// expressions reading `read` carries back from the source info.
    static ExtrapolationInfo transfer(const ExtrapolationInfo& source, const IntervalList& written,
                                      const IntervalList& read);

    const std::map<uint32_t, int32_t>& lowerBounds() const { return lowers; }
    const std::map<uint32_t, int32_t>& upperBounds() const { return uppers; }
    const std::set<Difference>& differenceConstraints() const { return differences; }
    bool operator==(const ExtrapolationInfo& other) const;

    // ModelVisitor
    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitLocation(Location& location) override;
    void visitEdge(Edge& edge) override;

    // ExpressionVisitor
    void visitVariable(Variable&) override {}
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression&) override {}
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitClockExpr(ClockExpr& expression) override;
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) override;
    void visitClockSupExpr(ClockSupExpr& expression) override;
    void visitClockInfExpr(ClockInfExpr& expression) override;
    void visitClockBoundsExpr(ClockBoundsExpr& expression) override;
    void visitDoubleClockExpr(DoubleClockExpr&) override {}
    void visitProgramExpression(FragmentExpression&) override {}

private:
    void visitQuery(const IntervalList& clocks);

    std::map<uint32_t, int32_t> lowers;
    std::map<uint32_t, int32_t> uppers;
    std::set<Difference> differences;
};

#endif
