#ifndef ZORVEL_MODEL_TYPECHECKER_TYPE_ERRORS_H
#define ZORVEL_MODEL_TYPECHECKER_TYPE_ERRORS_H

// Factories of the name-related model errors, so that every place that finds
// the same fault reports it in the same words. Each message is a fixed text
// joined to the name with nothing in between; the name goes in unchanged.
//
// Defined inline: the document records and the builders throw these, and
// neither links the type checker.

#include "model/document/exceptions.h"

#include <string>

namespace QUILL {

inline TypeException unknown_identifier_error(const std::string& name)
{
    return TypeException{"$Unknown_identifier: " + name};
}

inline TypeException has_no_member_named_error(const std::string& name)
{
    return TypeException{"$has_no_member_named " + name};
}

inline TypeException is_not_a_structure_error(const std::string& name)
{
    return TypeException{name + " $is_not_a_structure"};
}

inline TypeException duplicate_definition_error(const std::string& name)
{
    return TypeException{"$Duplicate_definition_of " + name};
}

inline TypeException invalid_type_error(const std::string& name) { return TypeException{"$Invalid_type " + name}; }

inline TypeException no_such_process_error(const std::string& name)
{
    return TypeException{"$No_such_process: " + name};
}

inline TypeException not_a_template_error(const std::string& name)
{
    return TypeException{"$Not_a_template: " + name};
}

inline TypeException is_not_a_process_error(const std::string& name)
{
    return TypeException{name + " $is_not_a_process"};
}

inline TypeException strategy_not_declared_error(const std::string& name)
{
    return TypeException{"$strategy_not_declared: " + name};
}

inline TypeException unknown_dynamic_template_error(const std::string& name)
{
    return TypeException{"Unknown dynamic template " + name};
}

inline TypeException shadows_a_variable_error(const std::string& name)
{
    return TypeException{name + " $shadows_a_variable"};
}

}  // namespace QUILL

#endif
