/*
 * Keeps one program-wide, non-owning factory pointer, null until set; the latest registration
 * replaces the previous one.
 */
#include "compiler/mitl_nodes.h"

namespace {

const MitlNodeFactory* registered = nullptr;

}  // namespace

MitlNodeFactory::~MitlNodeFactory() = default;

void setMitlNodeFactory(const MitlNodeFactory* factory)
{
    registered = factory;
}

const MitlNodeFactory* mitlNodeFactory()
{
    return registered;
}
