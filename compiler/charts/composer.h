#ifndef ZORVEL_COMPILER_CHARTS_COMPOSER_H
#define ZORVEL_COMPILER_CHARTS_COMPOSER_H

// The composition of a model document with the observer of one chart: the
// observer is built, the model is instrumented, and the observer becomes a
// process of the document (the document's observer name holds its name).
// The composition changes the document it is given and undoes nothing on
// failure; chart_composition.h composes a copy instead.

#include "compiler/charts/translator.h"

class Composer : public Translator
{
public:
    using Translator::Translator;

    /// Runs the whole composition once. Raises what the Translator steps
    /// raise, and std::logic_error "Unresolved observer TA symbol" when the
    /// observer cannot be found at the end.
    void compose();
};

#endif
