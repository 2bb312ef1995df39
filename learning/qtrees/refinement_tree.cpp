/*
 * Learns action values over a point by growing a binary tree of coordinate cuts. An update walks
 * from the root to a leaf, folding the target into the action's value at each node, and stores it
 * with its point at the leaf. Once enough targets have gathered there, chooseSplit looks for a cut
 * and applySplit turns the leaf into an inner node, moving the kept targets down. Inner nodes keep
 * their values, which lookup and print fall back on where a deeper node knows nothing of the
 * action.
 */
#include "learning/qtrees/refinement_tree.h"

#include "learning/qtrees/options.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace qtrees {

namespace {

constexpr std::size_t kKeptTargets = 64;  // per action and leaf
constexpr std::size_t kMinSplitTargets = 16;
// Each side of a cut needs this many targets, so with 16 targets the cuts tried leave between 4
// and 12 on the low side.
constexpr std::size_t kMinSide = 4;
// A split is tested only after this many new targets, at every cut of every
// coordinate, against a multiple of the t-measure: noise alone splits rarely.
constexpr uint64_t kSplitCheckInterval = 32;
// With splitUpperT at 1.75 the t-measure has to exceed 4.375.
constexpr double kMeasureFactor = 2.5;
constexpr unsigned kMaxDepth = 32;

struct Target
{
    std::vector<double> point;
    double value;
};

struct ActionData
{
    qvar_t value;
    uint64_t updates = 0;
    std::deque<Target> recent;  // leaves only
    uint64_t sinceCheck = 0;    // targets added since the last split test
};

// Folds with the count capped at qlearningAlpha while the true number of updates is kept apart.
// With a cap of 2 the successive targets weigh 1, 1/2, 1/3, 1/3 and so on, so early ones average
// evenly and later ones fade exponentially.
void fold(ActionData& data, double target, const propts_t& options)
{
    data.value.count = static_cast<double>(std::min<uint64_t>(options.qlearningAlpha, data.updates));
    ++data.updates;
    data.value += target;
}

}  // namespace

// A node has either both children or none, which is why isLeaf tests only low. A coordinate equal
// to the bound goes to the high side, and so does NaN, since it compares false; update and
// applySplit use the same test and must stay in step with child.
struct RefinementTree::Node
{
    std::map<uint64_t, ActionData> actions;
    std::unique_ptr<Node> low;
    std::unique_ptr<Node> high;
    std::size_t variable = 0;
    double bound = 0;
    unsigned depth = 0;

    bool isLeaf() const { return !low; }
    const Node* child(const double* point) const { return point[variable] < bound ? low.get() : high.get(); }

    std::unique_ptr<Node> clone() const
    {
        auto copy = std::make_unique<Node>();
        copy->actions = actions;
        copy->variable = variable;
        copy->bound = bound;
        copy->depth = depth;
        if (low) {
            copy->low = low->clone();
            copy->high = high->clone();
        }
        return copy;
    }
};

namespace {

using Node = RefinementTree::Node;

struct SplitChoice
{
    std::size_t variable = 0;
    double bound = 0;
    double measure = 0;
};

/// The coordinate bound with the largest t-measure above the threshold
/// among the leaf's kept targets of one action; measure 0 when none.
SplitChoice chooseSplit(const std::deque<Target>& targets, std::size_t dimension, double indifference,
                        const propts_t& options)
{
    SplitChoice best;
    const std::size_t n = targets.size();
    // Values are taken relative to their mean before they are squared. This leaves differences
    // between sides unchanged but loses less precision when the values are large and close
    // together.
    double centre = 0;
    for (const Target& t : targets) {
        centre += t.value;
    }
    centre /= static_cast<double>(n);
    std::vector<std::size_t> order(n);
    for (std::size_t var = 0; var < dimension; ++var) {
        bool usable = true;
        for (const Target& t : targets) {
            // A coordinate is considered only if every kept target has a finite value for it; a
            // NaN would break the strict ordering that std::sort requires.
            usable = usable && var < t.point.size() && std::isfinite(t.point[var]);
        }
        if (!usable) {
            continue;
        }
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return targets[a].point[var] < targets[b].point[var]; });
        std::vector<double> prefix(n + 1, 0.0);
        std::vector<double> prefixSquares(n + 1, 0.0);
        // Prefix sums over the sorted targets give the mean and variance on both sides of any cut
        // in constant time, so after sorting, one pass covers all cuts of a coordinate.
        for (std::size_t k = 0; k < n; ++k) {
            const double v = targets[order[k]].value - centre;
            prefix[k + 1] = prefix[k] + v;
            prefixSquares[k + 1] = prefixSquares[k] + v * v;
        }
        auto coordinateAt = [&](std::size_t k) { return targets[order[k]].point[var]; };
        for (std::size_t k = kMinSide; k + kMinSide <= n; ++k) {
            // Targets with equal coordinates cannot be separated by a bound, so a cut is allowed
            // only where the coordinate rises.
            if (!(coordinateAt(k - 1) < coordinateAt(k))) {
                continue;
            }
            const double n1 = static_cast<double>(k);
            const double n2 = static_cast<double>(n - k);
            const double m1 = prefix[k] / n1;
            const double m2 = (prefix[n] - prefix[k]) / n2;
            const double diff = std::fabs(m1 - m2);
            if (!(diff > indifference * options.indifferenceScale)) {
                continue;
            }
            // The pooled variance within the two sides: small sides do not
            // make the measure jumpy.
            const double within = std::max(0.0, prefixSquares[n] - n1 * m1 * m1 - n2 * m2 * m2);
            const double se = std::sqrt(within / (n1 + n2 - 2) * (1 / n1 + 1 / n2));
            // Two sides that are each constant have no variance, and the measure becomes infinite:
            // eight targets of 0 below eight of 10 split at once. The first infinite measure wins,
            // as a later one is not greater.
            const double t = se > 0 ? diff / se : std::numeric_limits<double>::infinity();
            if (t > kMeasureFactor * options.splitUpperT && t > best.measure) {
                const double below = coordinateAt(k - 1);
                // The bound lies halfway between the neighbours: coordinates 1 and 3 give 2,
                // sending the first low and the second high.
                best = {var, below + (coordinateAt(k) - below) / 2, t};
            }
        }
    }
    return best;
}

// Moves the kept targets of every action, not just the one whose targets chose the cut, and
// replays them oldest first so the children's values form as they would have by updates. The
// node's own values stay as the fallback for a side that received none for an action.
void applySplit(Node& leaf, const SplitChoice& choice, const propts_t& options)
{
    leaf.variable = choice.variable;
    leaf.bound = choice.bound;
    leaf.low = std::make_unique<Node>();
    leaf.high = std::make_unique<Node>();
    leaf.low->depth = leaf.high->depth = leaf.depth + 1;
    for (auto& [action, data] : leaf.actions) {
        for (Target& t : data.recent) {
            if (choice.variable >= t.point.size()) {
                continue;
            }
            Node& side = t.point[choice.variable] < choice.bound ? *leaf.low : *leaf.high;
            ActionData& target = side.actions[action];
            fold(target, t.value, options);
            target.recent.push_back(std::move(t));
            // Moved targets count towards the next test, so a child that receives 40 is already
            // past the interval of 32 and may be tested on its next update.
            ++target.sinceCheck;
        }
        data.recent.clear();
    }
}

std::size_t countLeaves(const Node& node)
{
    return node.isLeaf() ? 1 : countLeaves(*node.low) + countLeaves(*node.high);
}

void writeValue(std::ostream& out, double v)
{
    if (std::isfinite(v)) {
        out << v;
    } else {
        out << "null";
    }
}

/// The tree of one action; `inherited` is the value look-ups would answer
/// from the ancestors.
void printNode(std::ostream& out, const Node& node, uint64_t action, double inherited, unsigned indent)
{
    auto at = node.actions.find(action);
    // A node without a finite value for the action prints the nearest ancestor's, so the printed
    // leaves agree with what lookup answers for points of full length.
    const double own = at != node.actions.end() && std::isfinite(at->second.value.mean) ? at->second.value.mean
                                                                                         : inherited;
    const std::string tabs(indent, '\t');
    if (node.isLeaf()) {
        out << tabs;
        writeValue(out, own);
        return;
    }
    out << tabs << "{\"var\":" << static_cast<uint64_t>(node.variable) << ",\"bound\":";
    writeValue(out, node.bound);
    out << ",\n" << tabs << "\t\"low\":\n";
    printNode(out, *node.low, action, own, indent + 2);
    out << "\n" << tabs << "\t,\"high\":\n";
    printNode(out, *node.high, action, own, indent + 2);
    out << "\n" << tabs << "}";
}

}  // namespace

RefinementTree::RefinementTree() : root(std::make_unique<Node>()) {}

RefinementTree::RefinementTree(const RefinementTree& other)
    : root(other.root->clone()), dimension(other.dimension), dimensionFixed(other.dimensionFixed)
{
}

RefinementTree& RefinementTree::operator=(const RefinementTree& other)
{
    if (this != &other) {
        root = other.root->clone();
        dimension = other.dimension;
        dimensionFixed = other.dimensionFixed;
    }
    return *this;
}

RefinementTree::RefinementTree(RefinementTree&& other) noexcept
    : root(std::move(other.root)), dimension(other.dimension), dimensionFixed(other.dimensionFixed)
{
    // Methods dereference the root without a null check, so the moved-from tree is given an empty
    // leaf.
    other.root = std::make_unique<Node>();
}

RefinementTree& RefinementTree::operator=(RefinementTree&& other) noexcept
{
    std::swap(root, other.root);
    std::swap(dimension, other.dimension);
    std::swap(dimensionFixed, other.dimensionFixed);
    return *this;
}

RefinementTree::~RefinementTree() = default;

qvar_t RefinementTree::lookup(uint64_t action, const double* point, std::size_t length) const
{
    qvar_t result;
    // Each finite value met on the way down overwrites the one above it, so the deepest wins. A
    // point too short for a node's variable stops there and keeps what was found so far.
    for (const Node* node = root.get(); node;) {
        auto at = node->actions.find(action);
        if (at != node->actions.end() && std::isfinite(at->second.value.mean)) {
            result = at->second.value;
        }
        if (node->isLeaf() || node->variable >= length) {
            break;
        }
        node = node->child(point);
    }
    return result;
}

double RefinementTree::getBestQ(const double* point, bool minimize, const uint64_t* actions, std::size_t count) const
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Before the first update no point length is known, so the point must not be read.
    if (!dimensionFixed) {
        return none;
    }
    std::vector<uint64_t> asked(actions, actions + count);
    // With no listed actions, those known along the point's path are gathered. An action appears
    // once per node that holds it, which costs repeated look-ups but cannot change the best value.
    if (count == 0) {
        for (const Node* node = root.get(); node;) {
            for (const auto& entry : node->actions) {
                asked.push_back(entry.first);
            }
            if (node->isLeaf() || node->variable >= dimension) {
                break;
            }
            node = node->child(point);
        }
    }
    double best = none;
    for (uint64_t action : asked) {
        const double q = lookup(action, point, dimension).mean;
        if (std::isfinite(q) && (std::isnan(best) || (minimize ? q < best : q > best))) {
            best = q;
        }
    }
    return best;
}

void RefinementTree::update(uint64_t action, const double* point, std::size_t length, double target,
                            double indifference, const propts_t& options)
{
    if (!std::isfinite(target)) {
        return;
    }
    if (!dimensionFixed) {
        dimension = length;
        dimensionFixed = true;
    }
    const std::size_t usable = std::min(length, dimension);
    Node* node = root.get();
    for (;;) {
        fold(node->actions[action], target, options);
        if (node->isLeaf() || node->variable >= usable) {
            break;
        }
        node = point[node->variable] < node->bound ? node->low.get() : node->high.get();
    }
    // The loop has already folded the target into this node; only leaves keep targets for
    // splitting.
    if (!node->isLeaf()) {
        return;  // a point too short to descend further only counts above
    }
    ActionData& data = node->actions[action];
    data.recent.push_back(Target{std::vector<double>(point, point + usable), target});
    if (data.recent.size() > kKeptTargets) {
        data.recent.pop_front();
    }
    ++data.sinceCheck;
    if (data.recent.size() >= kMinSplitTargets && data.sinceCheck >= kSplitCheckInterval &&
        node->depth < kMaxDepth) {
        // Reset even if no cut is found, so a failed search is not repeated until 32 more targets
        // have arrived.
        data.sinceCheck = 0;
        const SplitChoice choice = chooseSplit(data.recent, usable, indifference, options);
        if (choice.measure > 0) {
            applySplit(*node, choice, options);
        }
    }
}

void RefinementTree::print(std::ostream& out, unsigned indent, std::map<uint64_t, uint64_t>& actionNumbers) const
{
    const std::string tabs(indent, '\t');
    std::vector<std::pair<uint64_t, uint64_t>> numbered;  // (number, action)
    // Each update passes through the root first, so its actions include every action the tree has
    // learned.
    for (const auto& entry : root->actions) {
        auto at = actionNumbers.find(entry.first);
        if (at != actionNumbers.end()) {
            numbered.emplace_back(at->second, entry.first);
        }
    }
    std::sort(numbered.begin(), numbered.end());
    out << tabs << "{";
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        out << (i ? "," : "") << "\n" << tabs << "\t\"" << numbered[i].first << "\":\n";
        printNode(out, *root, numbered[i].second, std::numeric_limits<double>::quiet_NaN(), indent + 2);
    }
    out << "\n" << tabs << "}";
}

std::size_t RefinementTree::leafCount() const
{
    return countLeaves(*root);
}

}  // namespace qtrees
