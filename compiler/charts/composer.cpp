/*
 * Runs the composition in its required order: the observer is built first, the suffix is settled
 * before any channel is mirrored, and the observer joins the processes last, so the instrumenting
 * loops over processes pass it by.
 */
#include "compiler/charts/composer.h"

#include <stdexcept>

using namespace QUILL;

void Composer::compose()
{
    buildObserver();
    chooseChannelSuffix();
    splitObservedSends();
    mirrorObserverChannels();
    addCommitFlag();
    addSenderReceiverIds();

    symbol_t symbol;
    if (!lookupSymbol(document->observer_name, symbol) || symbol.get_data() == nullptr)
        throw std::logic_error{"Unresolved observer TA symbol"};
    auto* instance = static_cast<instance_t*>(symbol.get_data());
    if (instance->template_ptr != nullptr)
        instance->template_ptr->is_instantiated = true;
    document->add_process(*instance, symbol.get_position());
    proc_priority(document->observer_name);
}
