#ifndef ZORVEL_SERVER_CHECKER_BINDING_H
#define ZORVEL_SERVER_CHECKER_BINDING_H

// What the session holds of a compiled model: the model checker over the
// document and the options the model was compiled under. Everything the
// session asks of the model checker goes through here.

#include "engine/options/option_settings.h"

#include <map>
#include <memory>
#include <string>

class FilterConfiguration;
class ModelChecker;
class StrategyInterface;
class System;

namespace QUILL {
class Document;
}

class checker_binding
{
public:
    /// Keeps the document (not owned) and a copy of the options; no system.
    checker_binding(QUILL::Document& document, const OptionSettings& options);
    checker_binding(const checker_binding&) = delete;
    checker_binding& operator=(const checker_binding&) = delete;
    ~checker_binding();

    /// Compiles the document; compile errors become entries of the
    /// document's error list instead of exceptions.
    void compileSystem();

    /// protocol_error "System requested when not initialized" before a
    /// successful compile.
    System& getSystem();

    /// A copy of the record; the session has checked that nothing the
    /// compiled system depends on changed.
    void setOptions(const OptionSettings& options);
    const OptionSettings& options() const { return settings; }

    QUILL::Document& document() const { return *model; }

    /// The registry the successor pipelines are made from.
    const FilterConfiguration& filters() const;

    /// The named strategies, in name order (none until queries make them).
    const std::map<std::string, std::shared_ptr<StrategyInterface>>& strategies() const;

    ModelChecker& checker() const { return *modelChecker; }

private:
    QUILL::Document* model;
    OptionSettings settings;
    std::shared_ptr<ModelChecker> modelChecker;
};

#endif
