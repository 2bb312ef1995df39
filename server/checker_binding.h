#ifndef ZORVEL_SERVER_CHECKER_BINDING_H
#define ZORVEL_SERVER_CHECKER_BINDING_H

// What the session holds of a compiled model: the compiler, the System it
// made from the document, and the options the model was compiled under.
// Everything the session asks of the model checker goes through here, so
// that the model checker can take this place without the session changing.
// Until it does, the symbolic and concrete simulation commands work on the
// compiled System, and query runs answer protocol_error "Model checking is
// not available in this build".

#include "engine/options/option_settings.h"

#include <map>
#include <memory>
#include <string>

class FilterConfiguration;
class StrategyInterface;
class SystemCompiler;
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

    /// Compiles the document twice (the second time with the clock count of
    /// the first as index limit) and keeps the second System; compile errors
    /// become entries of the document's error list instead of exceptions.
    void compileSystem();

    /// RuntimeException "System requested when not initialized" before a
    /// successful compile.
    System& getSystem();

    /// A copy of the record; the session has checked that nothing the
    /// compiled system depends on changed.
    void setOptions(const OptionSettings& options) { settings = options; }
    const OptionSettings& options() const { return settings; }

    QUILL::Document& document() const { return *model; }

    /// The registry the successor pipelines are made from.
    const FilterConfiguration& filters() const { return *registry; }

    /// The named strategies, in name order (none until queries make them).
    const std::map<std::string, std::shared_ptr<StrategyInterface>>& strategies() const { return strategyTable; }

private:
    QUILL::Document* model;
    OptionSettings settings;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<FilterConfiguration> registry;
    std::map<std::string, std::shared_ptr<StrategyInterface>> strategyTable;
};

#endif
