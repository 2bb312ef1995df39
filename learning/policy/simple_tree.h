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
#include <stdexcept>
#include <string>
#include <vector>

namespace policy {

/// A document that cannot be read; the message says where and why.
class SimpleTreeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TreeNode;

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

    const std::vector<std::string>& actions() const { return actionNames; }
    /// The value of the action at the state and point; NaN for none.
    double value(const double* state, const double* point, uint32_t action) const;
    /// The members of the document's "regressors" object as they were read.
    void print_c(std::ostream& out, std::string prefix) const;

    /// The number of values of a state key (0 without regressors) and of
    /// point variables the regressors may test.
    std::size_t stateCount() const { return keyLength; }
    std::size_t pointCount() const { return pointNames.size(); }

    bool minimize = false;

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
