#ifndef ZORVEL_COMPILER_CHARTS_CHART_COMPOSITION_H
#define ZORVEL_COMPILER_CHARTS_CHART_COMPOSITION_H

// A chart property (query kind 45) prepared for checking without touching
// the loaded model: the model is read again into a copy, the copy is
// compiled (the chart lines are bound to its processes), composed with the
// chart's observer, compiled anew, and the observer property
// <observer>.lmin --> <observer>.lmax is compiled against the system that
// holds the observer. The loaded document, its compiler and its System stay
// as they were whatever happens, so later queries of the same session run on
// the model the user wrote.
//
// Every refusal is a CompileError at the property's position: a failing
// composition step (its own message), an error the builder recorded while
// composing, and an observer without "lmin" (a prechart with no region) or
// "lmax" (a chart without regions).

#include "compiler/charts/translator.h"
#include "model/document/document.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class Expression;
class SystemCompiler;
class System;

/// Reads the loaded model once more into a new, type-checked document.
using ModelReader = std::function<std::unique_ptr<QUILL::Document>()>;

struct ChartComposition
{
    std::unique_ptr<QUILL::Document> document;  ///< the composed copy; its observer name names the observer
    std::unique_ptr<SystemCompiler> compiler;   ///< compiler of the composed copy, kept while `system` lives
    std::shared_ptr<System> system;             ///< the composed network, observer included
    QUILL::expression_t property;               ///< SCENARIO_OBSERVER (lmin test, lmax test)
    std::shared_ptr<Expression> lmin;           ///< the compiled tests of the property
    std::shared_ptr<Expression> lmax;

    ChartComposition();
    ChartComposition(ChartComposition&&) noexcept;
    ChartComposition& operator=(ChartComposition&&) noexcept;
    ~ChartComposition();
};

/// Composes the chart instance named `chartName` into a copy of the model
/// that `readModel` reads. `position` is the property's, for errors.
ChartComposition composeChart(const ModelReader& readModel, const std::string& chartName,
                              const QUILL::position_t& position, std::size_t cutLimit = Translator::defaultCutLimit);

/// The same for the expression of a chart property (SCENARIO over the chart
/// instance's identifier), at that expression's position.
ChartComposition composeChart(const ModelReader& readModel, const QUILL::expression_t& scenario,
                              std::size_t cutLimit = Translator::defaultCutLimit);

#endif
