#ifndef ZORVEL_LEARNING_VALUE_VECTOR_H
#define ZORVEL_LEARNING_VALUE_VECTOR_H

// The values of a list of expressions in one state: a state key or a
// continuous point. The array is shared, so samples, filter entries and keys
// made from one vector hold one array; a vector of length 0 has no array.
// Copies share; nothing here ever writes through a shared array.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class ConcreteState;
class Expression;

struct ValueVector
{
    /// The expressions' values in the state, each as `evaluateCost` reads it.
    static ValueVector assign(const std::vector<std::shared_ptr<Expression>>& expressions,
                              const ConcreteState& state);

    std::shared_ptr<double[]> values;
    uint64_t length = 0;

    ValueVector() = default;
    explicit ValueVector(const std::vector<double>& v);
    ValueVector(std::initializer_list<double> v) : ValueVector(std::vector<double>(v)) {}

    const double* data() const { return values.get(); }
    double operator[](std::size_t i) const { return values[i]; }
};

inline ValueVector::ValueVector(const std::vector<double>& v) : length(v.size())
{
    if (!v.empty()) {
        values = std::shared_ptr<double[]>(new double[v.size()]);
        for (std::size_t i = 0; i < v.size(); ++i) {
            values[i] = v[i];
        }
    }
}

#endif
