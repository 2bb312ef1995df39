// The strategy-file queries of the game checker: saveStrategy writes the
// strategy text, loadStrategy reads a strategy document back.
#include "base/exceptions.h"
#include "engine/job.h"
#include "games/duel_model_checker.h"
#include "games/strategy_interface.h"
#include "model/parser/property_builder.h"
#include "system/evaluation_errors.h"

#include <boost/format.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

/// A file error of a strategy query, placed at the query; the system's
/// reason is the detail.
[[noreturn]] void fileError(const std::string& message, const QUILL::expression_t& query, int error)
{
    throw CannotEvaluateExpression(message, query.get_position(), error != 0 ? std::strerror(error) : "");
}

std::string fileNameOf(const QUILL::expression_t& e)
{
    if (e.get_kind() != QUILL::CONSTANT || !e.get_type().is(QUILL::STRING)) {
        throw CannotEvaluateExpression("The file name of a strategy query must be a string", e.get_position());
    }
    return std::string{e.get_string_value()};
}

/// Removes the temporary file unless it was renamed over the target.
struct TemporaryFile
{
    std::string path;
    bool kept = false;
    ~TemporaryFile()
    {
        if (!kept && !path.empty()) {
            std::remove(path.c_str());
        }
    }
};

}  // namespace

QueryResult DuelModelChecker::saveStrategy(const std::string& name, const std::shared_ptr<StrategyInterface>& strategy)
{
    const QUILL::expression_t& query = job->property.expression;
    // Nothing touches the file before the strategy is known, and the text
    // goes to a temporary file renamed over the target, so a failed save
    // leaves an existing file as it was.
    if (!strategy) {
        throw Bug((boost::format("No strategy to write to \"%1%\"") % name).str());
    }
    const std::string failed = (boost::format("Failed to write to file \"%1%\"") % name).str();
    TemporaryFile temporary;
    std::vector<char> pattern(name.begin(), name.end());
    for (const char c : std::string{".XXXXXX"}) {
        pattern.push_back(c);
    }
    pattern.push_back('\0');
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        fileError(failed, query, errno);
    }
    temporary.path = pattern.data();
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    {
        std::ofstream out(temporary.path, std::ios::binary | std::ios::trunc);
        if (!out) {
            fileError(failed, query, errno);
        }
        strategy->print(out);
        out.flush();
        if (!out) {
            fileError(failed, query, errno);
        }
        out.close();
        if (out.fail()) {
            fileError(failed, query, errno);
        }
    }
    if (std::rename(temporary.path.c_str(), name.c_str()) != 0) {
        fileError(failed, query, errno);
    }
    temporary.kept = true;
    QueryResult result;
    result.holds = true;
    return result;
}

QueryResult DuelModelChecker::loadStrategy()
{
    const QUILL::expression_t& property = job->property.expression;
    const std::string name = fileNameOf(property[0]);
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        fileError("Failed to open file \"" + name + "\"", property, errno);
    }
    if (!property[1].get_type().is(QUILL::LIST) || !property[2].get_type().is(QUILL::LIST)) {
        throw Bug("Current implementation of strategy load expects a feature-mapping");
    }
    if (strategyTreeLoader == nullptr) {
        throw CannotEvaluateExpression("Strategy files are not supported by this build.", property.get_position());
    }
    // The expressions follow the file name and the two list keys.
    const QUILL::expression_t& states = property[1];
    const QUILL::expression_t& points = property[2];
    std::vector<std::shared_ptr<Expression>> stateExpressions, pointExpressions;
    std::vector<std::string> stateNames, pointNames;
    const std::size_t first = 3;
    for (uint32_t k = 0; k < states.get_size(); ++k) {
        stateExpressions.push_back(job->getExpression(first + k));
        stateNames.push_back(states[k].str());
    }
    for (uint32_t k = 0; k < points.get_size(); ++k) {
        pointExpressions.push_back(job->getExpression(first + states.get_size() + k));
        pointNames.push_back(points[k].str());
    }
    currentStrategy = strategyTreeLoader(*system, in, stateExpressions, pointExpressions, stateNames, pointNames,
                                         property.get_position());
    QueryResult result;
    result.holds = true;
    return result;
}

QueryResult DuelModelChecker::runStrategyFile()
{
    if (job->kind() == QUILL::PROP_SAVE_STRAT) {
        const std::string name = fileNameOf(job->property.expression[0]);
        const QueryResult result = saveStrategy(name, strategyForJob(*job));
        resultText = "$v_gameSaved\n";
        return result;
    }
    const QueryResult result = loadStrategy();
    resultText = "$v_gameLoaded\n";
    return result;
}
