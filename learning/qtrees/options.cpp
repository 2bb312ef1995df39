/*
 * Copies the engine's learning settings field by field into a propts_t, replacing every default
 * declared there; a field added to that struct keeps its default until it is copied here as well.
 */
#include "learning/qtrees/options.h"

#include "engine/options/option_settings.h"

namespace qtrees {

propts_t makeLibraryOptions(const LearningSettings& settings)
{
    propts_t options;
    options.qlearningAlpha = settings.qlearningAlpha;
    options.splitUpperT = settings.splitUpperT;
    options.splitLowerT = settings.splitLowerT;
    options.splitKs = settings.splitKs;
    options.splitFilterRate = settings.splitFilterRate;
    options.splitFilterVal = settings.splitFilterVal;
    options.discount = settings.discount;
    options.indifferenceScale = settings.indifferenceScale;
    return options;
}

}  // namespace qtrees
