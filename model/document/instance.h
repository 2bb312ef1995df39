#ifndef ZORVEL_MODEL_DOCUMENT_INSTANCE_H
#define ZORVEL_MODEL_DOCUMENT_INSTANCE_H

#include "model/document/expression.h"
#include "model/document/symbol.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace QUILL {

struct template_t;

/// A template with some of its parameters bound. A template is an instance
/// of itself; a process is a copy of an instance with a symbol of its own.
struct instance_t
{
    symbol_t symbol;
    /// The free parameters first, then those of the instance it was made from.
    frame_t parameters;
    /// Argument of every parameter bound so far, here or further up.
    std::map<symbol_t, expression_t> argument_map;
    uint64_t argument_count{0};  ///< arguments given when the instance was made
    uint64_t unbound_count{0};   ///< the instance's own free parameters
    template_t* template_ptr{nullptr};
    symbol_set_t restricted_symbols;

    /// Fills this instance as a further instantiation of `source`: the new
    /// free parameters come first in `parameters` (shared, and extended by the
    /// source's parameters), and the first source parameters are bound to
    /// `arguments` in order. Throws TypeException "$Wrong_number_of_arguments"
    /// when there are more arguments than source parameters; this instance is
    /// then unchanged.
    void bind_arguments(const instance_t& source, const frame_t& parameters,
                        const std::vector<expression_t>& arguments);

    /// "type name" of every parameter, joined by ", ".
    std::ostream& print_parameters(std::ostream& os) const;
    std::string parameters_str() const;
    /// The argument of every parameter, joined by ", "; a parameter without an
    /// argument (a free one) is written as its name.
    std::ostream& print_arguments(std::ostream& os) const;
    std::string arguments_str() const;
    /// "name = argument\n" per entry of the argument map.
    std::ostream& print_mapping(std::ostream& os) const;
    std::string mapping_str() const;
};

}  // namespace QUILL

#endif
