/*
 * Builds the layout tree from model declarations and answers look-ups and offset questions on it.
 * declare chooses the shape of a node from its type and calls itself for elements, fields and
 * referenced types. The scope functions call it for each symbol, then set the frame index and the
 * model symbol, and only this last step makes a node visible to lookup. Function bodies take the
 * same path, because a function's node is itself the visitor that walks its statements.
 */
#include "compiler/symbol.h"

#include "model/document/declarations.h"
#include "model/document/statement.h"
#include "model/document/template.h"

#include <iostream>
#include <utility>

using QUILL::kind_t;
using QUILL::type_t;

namespace {

/// The type with every REF node of its wrapper chain removed; the other
/// wrappers (const, meta, labels, ranges) stay in place.
type_t withoutReferences(const type_t& type)
{
    const kind_t kind = type.get_kind();
    // A REF node without a child yields an empty type instead of a read past its end.
    if (kind == QUILL::REF)
        return type.size() > 0 ? withoutReferences(type.get_sub(0)) : type_t{};
    const bool wrapper = QUILL::is_prefix_kind(kind) || kind == QUILL::LABEL;
    if (!wrapper || type.size() == 0)
        return type;
    // The recursion strips the inside first and then puts this wrapper back, so a const around a
    // reference to int becomes const int.
    const type_t inner = type.get_sub(0);
    const type_t stripped = withoutReferences(inner);
    // Nothing was removed below, so the given type is returned and no wrapper is rebuilt.
    if (stripped == inner)
        return type;
    if (kind == QUILL::LABEL)
        return stripped.create_label(type.get_label(0), type.get_position());
    return stripped.create_prefix(kind, type.get_position());
}

// Types that declare turns into one node without children; references, arrays and records are told
// apart by their own branches.
bool isValueKind(const type_t& type)
{
    using namespace QUILL;
    return type.is(INT) || type.is(BOOL) || type.is(PROCESS_VAR) || type.is(LOCATION) || type.is(LOCATION_EXPR) ||
           type.is(CLOCK) || type.is(CHANNEL) || type.is(SCALAR) || type.is(COST) || type.is(DOUBLE) ||
           type.is(STRING);
}

}  // namespace

bool holdsValues(const type_t& type)
{
    using namespace QUILL;
    switch (type.get_kind()) {
    case CLOCK:
    case INT:
    case DOUBLE:
    case STRING:
    case BOOL: return true;
    case RECORD:
        for (size_t i = 0; i < type.size(); ++i)
            if (holdsValues(type.get_sub(i)))
                return true;
        return false;
    case PROCESS:
    case PROCESS_SET:
    case INSTANCE:
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case LSC_INSTANCE: return false;
    // A kind not listed above that has no child ends here as false, which is why a plain channel
    // variable gets no hasValue mark.
    default: return type.size() > 0 && holdsValues(type.get_sub(0));
    }
}

Symbol::Symbol(std::string name, type_t type): name{std::move(name)}, type{std::move(type)} {}

Symbol::~Symbol()
{
    // Long sibling chains (a scope of many declarations) are released one by
    // one instead of by a recursion as deep as the chain.
    std::shared_ptr<Symbol> node = std::move(first);
    // The tail is also owned by this pointer; dropping it leaves the loop below to release the
    // last node.
    last.reset();
    while (node) {
        // The link is moved out before the node is released, so its destructor finds no sibling to
        // follow. For a chain A, B, C, node A is destroyed while B is already held here.
        std::shared_ptr<Symbol> following = std::move(node->next);
        node = std::move(following);
    }
}

void Symbol::setModelSymbol(const QUILL::symbol_t& modelSymbol)
{
    symbol = modelSymbol;
    // A node must hang below its parent before this call, or it is stored without an index entry.
    // emplace leaves an earlier entry for the same symbol untouched.
    if (parentNode != nullptr && !modelSymbol.empty())
        parentNode->childIndex.emplace(modelSymbol, this);
}

Symbol* Symbol::addChild(const std::string& childName, const type_t& childType)
{
    auto child = std::make_shared<Symbol>(childName, childType);
    child->parentNode = this;
    // Taken before the shared pointer is moved into last. The caller gets a non-owning pointer
    // that is valid as long as the tree keeps the child.
    Symbol* raw = child.get();
    if (last)
        last->next = child;
    else
        first = child;
    last = std::move(child);
    return raw;
}

void Symbol::markValue(Symbol* node, const type_t& declared, void* declaredData)
{
    // Nodes declared without data, such as record fields and the child of a reference, stay
    // unmarked here; an array's element node shares the array's data and so gets the same
    // initialiser.
    if (declaredData == nullptr || !holdsValues(declared))
        return;
    // Only variables have value-holding types, so the data is a variable record.
    node->hasValue = true;
    node->initialiser = static_cast<QUILL::variable_t*>(declaredData)->initialiser;
}

Symbol* Symbol::declare(const std::string& declaredName, const type_t& declared, void* declaredData,
                        const QUILL::position_t& position)
{
    using namespace QUILL;
    Symbol* node = nullptr;
    // References are tested before the other shapes, so a reference to an array or record gets its
    // own node with the full layout of the referenced type as its child.
    if (declared.is(REF)) {
        node = addChild(declaredName, declared);
        node->reference = true;
        node->declare(declaredName, withoutReferences(declared), nullptr, position);
        node->data = declaredData;
    } else if (isValueKind(declared)) {
        node = addChild(declaredName, declared);
        node->data = declaredData;
    } else if (declared.is(ARRAY)) {
        node = addChild(declaredName, declared);
        node->data = declaredData;
        // Each dimension adds one unnamed level: a two-dimensional int array a becomes the node a,
        // an array node below it and an int node below that.
        node->declare("", declared.get_element_type(), declaredData, position);
    } else if (declared.is(RECORD)) {
        node = addChild(declaredName, declared);
        node->data = declaredData;
        const size_t fields = declared.get_record_size();
        for (size_t i = 0; i < fields; ++i) {
            // A void field returns null and is skipped, but later fields keep their own position
            // i, so childByIndex still matches the record type.
            Symbol* field = node->declare(declared.get_record_label(i), declared.get_field_type(i), nullptr, position);
            if (field != nullptr)
                field->frameIndex = static_cast<int32_t>(i);
        }
    } else if (declared.is(PROCESS) || declared.is(PROCESS_SET)) {
        node = addChild(declaredName, declared);
        node->data = declaredData;
        auto* instance = static_cast<instance_t*>(declaredData);
        Symbol* innermost = node;
        if (instance != nullptr) {
            // Each unbound parameter adds one nested node with the same name and data, and the
            // scope goes under the innermost. With two unbound parameters the chain has three
            // nodes; SystemCompiler::compile walks it to multiply the ranges.
            for (uint64_t i = 0; i < instance->unbound_count; ++i) {
                innermost = innermost->addChild(declaredName, declared);
                innermost->data = declaredData;
            }
            innermost->declareInstanceScope(*instance);
        }
    } else if (declared.is(FUNCTION) || declared.is(FUNCTION_EXTERNAL)) {
        node = addChild(declaredName, declared);
        node->data = declaredData;
        const type_t function = declared.strip();
        // The result node is declared before the body is visited, so it is the function's first
        // child and the declarations in the body follow it.
        if (function.size() > 0)
            node->declare("return value", function.get_sub(0), nullptr, position);
        auto* record = static_cast<function_t*>(declaredData);
        if (record != nullptr && record->body)
            record->body->accept(*node);
        return node;
    } else if (declared.is(VOID_TYPE)) {
        // The node stays in the tree, but null tells callers not to give it an index or a model
        // symbol.
        addChild(declaredName, declared);
        return nullptr;
    } else {
        return nullptr;
    }
    markValue(node, declared, declaredData);
    return node;
}

void Symbol::declareInstanceScope(const QUILL::instance_t& instance)
{
    const QUILL::template_t* tmpl = instance.template_ptr;
    for (const QUILL::symbol_t& parameter : instance.parameters) {
        Symbol* node = declare(parameter.get_name(), parameter.get_type(), parameter.get_data(), {});
        if (node == nullptr)
            continue;
        const auto index = tmpl != nullptr ? tmpl->frame.get_index_of(parameter) : std::nullopt;
        // The index is the parameter's position in the template's frame, or -1 when there is no
        // template or the frame lacks it.
        node->frameIndex = index ? static_cast<int32_t>(*index) : -1;
        node->setModelSymbol(parameter);
        // Set for every parameter, whatever markValue decided from its type. The initialiser is
        // the bound argument, or an empty expression for an unbound parameter.
        node->hasValue = true;
        node->parameter = true;
        const auto bound = instance.argument_map.find(parameter);
        node->initialiser = bound != instance.argument_map.end() ? bound->second : QUILL::expression_t{};
    }
    if (tmpl == nullptr)
        return;
    const uint32_t count = tmpl->frame.get_size();
    // The loop relies on the template's frame starting with its parameters, which are declared
    // above. With 2 parameters in a frame of 5 symbols, it declares the indices 2, 3 and 4.
    for (uint32_t i = tmpl->parameters.get_size(); i < count; ++i) {
        const QUILL::symbol_t& local = tmpl->frame[i];
        Symbol* node = declare(local.get_name(), local.get_type(), local.get_data(), {});
        if (node == nullptr)
            continue;
        node->frameIndex = static_cast<int32_t>(i);
        node->setModelSymbol(local);
        node->parameter = false;
    }
}

uint32_t Symbol::declareFrame(const QUILL::frame_t& frame, const QUILL::position_t& position)
{
    const uint32_t count = frame.get_size();
    for (uint32_t i = 0; i < count; ++i) {
        const QUILL::symbol_t& member = frame[i];
        Symbol* node = declare(member.get_name(), member.get_type(), member.get_data(), position);
        if (node == nullptr)
            continue;
        node->frameIndex = static_cast<int32_t>(i);
        node->setModelSymbol(member);
    }
    // The count includes symbols that got no node, so it can be larger than the number of children
    // added.
    return count;
}

Symbol* Symbol::addInstance(QUILL::template_t& dynamicTemplate)
{
    Symbol* node = addChild("", type_t::create_process(dynamicTemplate.frame));
    // The cast to instance_t has to come before the conversion to void pointer, because code that
    // reads data for a process node casts it back to instance_t.
    node->data = static_cast<QUILL::instance_t*>(&dynamicTemplate);
    node->declareInstanceScope(dynamicTemplate);
    return node;
}

Symbol* Symbol::lookup(const QUILL::symbol_t& wanted) const
{
    // The nearest scope wins, so a declaration in an inner scope is found before one further out.
    for (const Symbol* scope = this; scope != nullptr; scope = scope->parentNode) {
        const auto found = scope->childIndex.find(wanted);
        if (found != scope->childIndex.end())
            return found->second;
    }
    return nullptr;
}

Symbol* Symbol::childByIndex(int32_t index) const
{
    for (Symbol* child = first.get(); child != nullptr; child = child->next.get())
        if (child->frameIndex == index)
            return child;
    return nullptr;
}

int32_t Symbol::absoluteOffset() const
{
    // Recomputed on each call, so moving a node also moves everything below it.
    int32_t sum = 0;
    for (const Symbol* node = this; node != nullptr; node = node->parentNode)
        sum += node->offset;
    return sum;
}

void Symbol::setAbsoluteOffset(int32_t value)
{
    // The ancestors' offsets must be set first. If they add up to 10 and value is 14, the own
    // offset becomes 4.
    const int32_t ancestors = parentNode != nullptr ? parentNode->absoluteOffset() : 0;
    offset = value - ancestors;
}

bool Symbol::isFunction() const { return type.is(QUILL::FUNCTION) || type.is(QUILL::FUNCTION_EXTERNAL); }

void Symbol::dump(const std::string& indent) const { dump(std::cout, indent); }

void Symbol::dump(std::ostream& os, const std::string& indent) const
{
    os << indent << "name: '" << name << "', array: " << arrayLow << " to " << arrayHigh << ", size: " << size
       << ", offset: " << offset << ", ref: " << (reference ? 1 : 0) << ", type: " << type.str() << std::endl;
    const std::string inner = indent + "    ";
    for (const Symbol* child = first.get(); child != nullptr; child = child->next.get())
        child->dump(os, inner);
}

void Symbol::dumpTree() const
{
    const Symbol* root = this;
    while (root->parentNode != nullptr)
        root = root->parentNode;
    root->dump(std::cout, "");
}

int32_t Symbol::visit_block_statement(QUILL::BlockStatement& block)
{
    // All nested blocks declare into this same node, so the locals of a function are siblings
    // however deep their block is. Frame indices therefore repeat between blocks, and the model
    // symbol tells such nodes apart.
    declareFrame(block.frame, {});
    return AbstractStatementVisitor::visit_block_statement(block);
}

int32_t Symbol::visit_iteration_statement(QUILL::IterationStatement& iteration)
{
    // Declared with null data, so the loop variable gets neither a value mark nor an initialiser;
    // it comes before the nodes of the loop's body.
    Symbol* node = declare(iteration.symbol.get_name(), iteration.symbol.get_type(), nullptr, {});
    if (node != nullptr)
        node->setModelSymbol(iteration.symbol);
    return AbstractStatementVisitor::visit_iteration_statement(iteration);
}
