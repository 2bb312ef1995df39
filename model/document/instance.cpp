/*
 * Builds an instance from a source instance and prints its parameters, arguments and mapping.
 * bind_arguments puts the new free parameters ahead of the source's and extends the inherited
 * argument map with the given arguments. The printers then walk that frame or map, and each `_str`
 * variant runs its printer through text_of.
 */
#include "model/document/instance.h"

#include "model/document/exceptions.h"

#include <ostream>
#include <sstream>

namespace QUILL {

namespace {

// Takes the printer as a member pointer, so the string and stream forms cannot drift apart.
std::string text_of(const instance_t& instance, std::ostream& (instance_t::*print)(std::ostream&) const)
{
    std::ostringstream os;
    (instance.*print)(os);
    return os.str();
}

}  // namespace

void instance_t::bind_arguments(const instance_t& source, const frame_t& new_parameters,
                                const std::vector<expression_t>& arguments)
{
    // Checked first: binding indexes the source's parameters by argument.
    if (arguments.size() > source.parameters.get_size())
        throw TypeException("$Wrong_number_of_arguments");
    frame_t frame = new_parameters.is_null() ? frame_t::create() : new_parameters;
    // Counted before the source's parameters are added, so that it covers the new ones alone.
    unbound_count = frame.get_size();
    // Copies first: `source` may be this very instance.
    auto map = source.argument_map;
    // Keeps the source's frame reachable for the loop below after `parameters` has been replaced.
    const frame_t source_parameters = source.parameters;
    template_t* const source_template = source.template_ptr;
    frame.add(source_parameters);
    parameters = frame;
    argument_map = std::move(map);
    argument_count = arguments.size();
    template_ptr = source_template;
    // With source parameters a, b, a new parameter x and the single argument 5, the frame is x, a,
    // b, unbound_count is 1, a maps to 5 and b stays unbound.
    for (size_t i = 0; i < arguments.size(); ++i)
        argument_map.insert_or_assign(source_parameters[static_cast<uint32_t>(i)], arguments[i]);
}

std::ostream& instance_t::print_parameters(std::ostream& os) const
{
    const char* separator = "";
    for (const symbol_t& parameter : parameters) {
        os << separator;
        // Set before the empty check, so an unnamed parameter still keeps its place between
        // commas.
        separator = ", ";
        if (parameter.empty())
            continue;
        parameter.get_type().print_declaration(os, parameter.get_name());
    }
    return os;
}

std::string instance_t::parameters_str() const { return text_of(*this, &instance_t::print_parameters); }

std::ostream& instance_t::print_arguments(std::ostream& os) const
{
    const char* separator = "";
    for (const symbol_t& parameter : parameters) {
        os << separator;
        separator = ", ";
        if (const auto it = argument_map.find(parameter); it != argument_map.end())
            os << it->second;
        else if (!parameter.empty())
            os << parameter.get_name();
    }
    return os;
}

std::string instance_t::arguments_str() const { return text_of(*this, &instance_t::print_arguments); }

std::ostream& instance_t::print_mapping(std::ostream& os) const
{
    for (const auto& [parameter, argument] : argument_map)
        os << (parameter.empty() ? std::string{} : parameter.get_name()) << " = " << argument << '\n';
    return os;
}

std::string instance_t::mapping_str() const { return text_of(*this, &instance_t::print_mapping); }

}  // namespace QUILL
