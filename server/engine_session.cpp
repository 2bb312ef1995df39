#include "server/engine_session.h"

#include "base/exceptions.h"
#include "server/checker_binding.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"
#include "server/protocol/protocol_errors.h"
#include "system/evaluation_errors.h"

#include <utility>

namespace {

// Read once: the syntax of the texts inside uploaded models.
const bool newSyntax = !oldSyntaxByDefault();

}  // namespace

engine_session::engine_session() = default;

engine_session::~engine_session()
{
    // The checker and the parser refer to the document; they go first.
    dropModelChecker();
}

QUILL::Document& engine_session::loadModel(const std::string& xml)
{
    dropModelChecker();
    compilable = false;
    // The new document is installed before the old one is destroyed, so the
    // session never points at a freed document.
    std::unique_ptr<QUILL::Document> previous = std::exchange(loaded, std::make_unique<QUILL::Document>());
    previous.reset();
    loadedXml = xml;

    loadModelFromXmlText(xml.c_str(), loaded.get(), newSyntax, searchPaths);
    QUILL::Document& document = *loaded;
    if (!document.errors.empty()) {
        return document;
    }
    compilable = true;
    installModelChecker();
    if (!document.errors.empty()) {
        return document;
    }
    try {
        checkInitialState();
    } catch (const InitialStateUndefinedException& e) {
        document.add_error(e.position(), "$The_initial_state_is_undefined", e.what());
    } catch (const SymbolicEvaluationError& e) {
        // Concrete semantics may still evaluate it: the model stays usable.
        document.add_warning(e.getPosition(), "$The_initial_state_with_invalid_invariant", e.getDetail());
    } catch (const CannotEvaluateExpression& e) {
        document.add_error(e.getPosition(), e.what(), e.getDetail());
    }
    return document;
}

void engine_session::rebuildModelChecker()
{
    if (checker) {
        return;
    }
    if (!loaded) {
        throw protocol_error("No document received");
    }
    // A document that did not read cleanly is not fit for the compiler.
    if (!compilable) {
        return;
    }
    installModelChecker();
}

checker_binding& engine_session::modelChecker()
{
    // Before an upload, and after one that failed: the client is told, and
    // the session goes on.
    if (!checker) {
        throw protocol_error("Model Checker requested when not initialized");
    }
    return *checker;
}

QUILL::PropertyBuilder& engine_session::queryParser()
{
    if (!parser) {
        modelChecker();
        parser = makeQueryParser();
    }
    return *parser;
}

void engine_session::clear()
{
    parser.reset();
    checker.reset();
}

void engine_session::shutdown()
{
    if (checker) {
        checker.reset();
        parser.reset();
    }
}

void engine_session::dropModelChecker()
{
    // The selected strategies refer to the checker's transitions.
    strategy.reset();
    zoneStrategy.reset();
    checker.reset();
    parser.reset();
}

void engine_session::setLibraryPaths(const std::filesystem::path& directory)
{
    searchPaths = {directory / "lib", directory};
}

QUILL::error_t engine_session::locateEvaluationError(const CannotEvaluateExpression& error) const
{
    if (!loaded) {
        throw protocol_error("No document received");
    }
    const QUILL::position_t position = error.getPosition();
    return QUILL::error_t{loaded->find_position(position.start), loaded->find_position(position.end), position,
                          error.what(), error.getDetail()};
}

QUILL::error_t engine_session::locateInitialStateError(const InitialStateUndefinedException& error) const
{
    if (!loaded) {
        throw protocol_error("No document received");
    }
    const QUILL::position_t position = error.position();
    return QUILL::error_t{loaded->find_position(position.start), loaded->find_position(position.end), position,
                          "$The_initial_state_is_not_defined", error.what()};
}

void engine_session::emptyDocumentLists()
{
    if (loaded) {
        loaded->warnings.clear();
        loaded->errors.clear();
    }
}
