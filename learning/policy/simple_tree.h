#ifndef ZORVEL_LEARNING_POLICY_SIMPLE_TREE_H
#define ZORVEL_LEARNING_POLICY_SIMPLE_TREE_H

// A strategy read back from a strategy document: the action names, and per
// state key a regressor that gives an action's value at a point. Both
// regressor forms of the document are read: "act->point->val" (per action
// a value or a tree over the point) and "point->act->val" (a tree over the
// point with per-action values at its leaves).

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace policy {

/// A document that cannot be read; the message says where and why.
class SimpleTreeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TreeNode;

/// What a document read for a query over a model must fit: the query's
/// variable lists, the model's processes with their location names, and
/// per state value the whole numbers it can take (none: any value).
struct DocumentFit
{
    std::vector<std::string> stateNames;
    std::vector<std::string> pointNames;
    std::map<std::string, std::vector<std::string>> locations;
    std::vector<std::optional<std::pair<double, double>>> stateRanges;
};

class SimpleTree
{
public:
    SimpleTree();
    SimpleTree(const SimpleTree& other);
    SimpleTree& operator=(const SimpleTree& other);
    virtual ~SimpleTree();

    /// Reads a whole document; throws SimpleTreeError on a bad one. The
    /// flags and the number are not used by this format.
    static SimpleTree parse(std::istream& in, bool, bool, double);
    /// The same, and the document must fit: its "statevars" (when listed)
    /// are the query's, its "pointvars" begin the query's, its
    /// "locationnames" name the model's locations and its state keys lie in
    /// the ranges. Every document is checked for its own consistency: the
    /// frame's "version", "type" and "representation", action numbers
    /// within "actions", split variables within "pointvars", and numbers
    /// that fit a double.
    static SimpleTree parse(std::istream& in, const DocumentFit* fit);

    const std::vector<std::string>& actions() const { return actionNames; }
    /// The value of the action at the state and point; NaN for none.
    double value(const double* state, const double* point, uint32_t action) const;
    /// Whether some state key's regressor holds a value of the action.
    bool valuesAction(uint64_t action) const;
    /// The members of the document's "regressors" object as they were read.
    void print_c(std::ostream& out, std::string prefix) const;

    /// The number of values of a state key (0 without regressors) and of
    /// point variables the regressors may test.
    std::size_t stateCount() const { return keyLength; }
    std::size_t pointCount() const { return pointNames.size(); }

    bool minimize = false;
    /// The regressors are "point->act->val" ones: counts of the actions that
    /// good runs took, higher being better whatever "minimize" says of the
    /// query that learned them.
    bool counts = false;

    /// A state key's regressor.
    struct Regressor
    {
        bool actionFirst = true;  ///< "act->point->val"
        std::map<uint64_t, std::shared_ptr<const TreeNode>> perAction;
        std::shared_ptr<const TreeNode> overPoint;  ///< "point->act->val"
    };

private:
    struct KeyLess
    {
        bool operator()(const std::vector<double>& a, const std::vector<double>& b) const;
    };

    std::vector<std::string> actionNames;
    std::vector<std::string> stateNames;
    std::vector<std::string> pointNames;
    std::map<std::vector<double>, Regressor, KeyLess> regressors;
    std::vector<std::pair<std::string, std::string>> regressorTexts;  ///< (key, raw text)
    std::size_t keyLength = 0;
};

}  // namespace policy

#endif
