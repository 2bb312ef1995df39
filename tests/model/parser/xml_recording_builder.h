#ifndef ZORVEL_TESTS_MODEL_PARSER_XML_RECORDING_BUILDER_H
#define ZORVEL_TESTS_MODEL_PARSER_XML_RECORDING_BUILDER_H

// The recording builder, extended for the XML reader: absent texts are
// logged as null, line records are kept in a real line index so that every
// error and warning can be shown as "message @path:line:column", and chosen
// operations can be made to throw a model error.

#include "model/document/position_index.h"
#include "model/parser/xml_reader.h"
#include "recording_builder.h"

#include <gtest/gtest.h>

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace zorvel_test {

class XmlRecordingBuilder : public RecordingBuilder
{
public:
    /// Every error and warning as "message @path:line:column" ("warning: " before warnings).
    std::vector<std::string> findings;
    /// `lsc_template_names` as it stood at each `proc_begin`, joined by ",".
    std::vector<std::string> chartNamesAtBegin;
    /// Operations that throw `TypeException` "thrown by <operation>".
    std::set<std::string> throwing;

    QUILL::position_index_t index;

    void add_line_record(uint32_t position, uint32_t offset, uint32_t line, std::shared_ptr<std::string> path) override
    {
        RecordingBuilder::add_line_record(position, offset, line, path);
        index.add(position, static_cast<int32_t>(offset), line, path);
    }
    void report_error(const QUILL::TypeException& error) override
    {
        RecordingBuilder::report_error(error);
        findings.push_back(std::string{error.what()} + locate());
    }
    void report_warning(const QUILL::TypeException& warning) override
    {
        RecordingBuilder::report_warning(warning);
        findings.push_back("warning: " + std::string{warning.what()} + locate());
    }

    void proc_begin(const char* name, bool isAutomaton, const std::string& type, const std::string& mode) override
    {
        std::string names;
        for (const auto& n : lsc_template_names)
            names += (names.empty() ? "" : ",") + n;
        chartNamesAtBegin.push_back(names);
        maybeThrow("proc_begin");
        RecordingBuilder::proc_begin(name, isAutomaton, type, mode);
    }
    void proc_end() override
    {
        maybeThrow("proc_end");
        RecordingBuilder::proc_end();
    }
    void proc_location(const char* name, bool hasInvariant, bool hasRate) override
    {
        maybeThrow("proc_location");
        RecordingBuilder::proc_location(name, hasInvariant, hasRate);
    }
    void proc_location_init(const char* name) override
    {
        maybeThrow("proc_location_init");
        RecordingBuilder::proc_location_init(name);
    }
    void proc_edge_begin(const char* source, const char* target, bool controllable, const char* color,
                         const char* action) override
    {
        maybeThrow("proc_edge_begin");
        RecordingBuilder::proc_edge_begin(source, target, controllable, color, action);
    }
    void proc_edge_end(const char* source, const char* target) override
    {
        maybeThrow("proc_edge_end");
        RecordingBuilder::proc_edge_end(source, target);
    }

    // Texts that the reader passes as absent.
    void model_option(const char* key, const char* value) override { logTexts("model_option", {key, value}); }
    void query_formula(const char* formula, const char* location) override { logTexts("query_formula", {formula, location}); }
    void query_comment(const char* comment) override { logTexts("query_comment", {comment}); }
    void query_options(const char* key, const char* value) override { logTexts("query_options", {key, value}); }
    void expectation_value(const char* result, const char* type, const char* value) override
    {
        logTexts("expectation_value", {result, type, value});
    }
    void expect_resource(const char* name, const char* value, const char* unit) override
    {
        logTexts("expect_resource", {name, value, unit});
    }

private:
    void maybeThrow(const std::string& operation)
    {
        if (throwing.count(operation) != 0)
            throw QUILL::TypeException("thrown by " + operation);
    }

    std::string locate() const
    {
        if (current.isUnknown() || index.empty())
            return " @?";
        const auto& record = index.find(current.start);
        return " @" + (record.path ? *record.path : std::string{}) + ":" + std::to_string(record.line) + ":" +
               std::to_string(current.start - record.position);
    }

    void logTexts(const char* name, std::initializer_list<const char*> texts)
    {
        std::string line{name};
        line += '(';
        bool first = true;
        for (const char* text : texts) {
            line += first ? "" : ", ";
            first = false;
            line += text != nullptr ? '"' + std::string{text} + '"' : std::string{"null"};
        }
        lines.push_back(line + ')');
    }
};

/// What one reading told its builder, or the exception that ended it.
struct XmlOutcome
{
    int result{0};
    std::string calls;     ///< construct callbacks, joined by "; "
    std::string findings;  ///< errors and warnings with their locations, joined by "; "
    std::string failure;   ///< "what()" of the exception that ended the reading, empty when none
};

inline std::string joinTexts(const std::vector<std::string>& texts)
{
    std::string text;
    for (const auto& t : texts)
        text += (text.empty() ? "" : "; ") + t;
    return text;
}

/// Reads `xml` from memory into a fresh recording builder.
inline XmlOutcome readXml(const std::string& xml, bool newSyntax = false, std::set<std::string> throwing = {})
{
    XmlRecordingBuilder builder;
    builder.throwing = std::move(throwing);
    XmlOutcome outcome;
    try {
        outcome.result = QUILL::readXmlModelFromMemory(xml.c_str(), builder, newSyntax);
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    outcome.calls = joinTexts(builder.calls());
    outcome.findings = joinTexts(builder.findings);
    return outcome;
}

/// One row of a reading table: a document, its callbacks and its findings.
struct XmlCase
{
    std::string xml;
    std::string calls;
    std::string findings;
};

inline void expectReadings(const std::vector<XmlCase>& table, bool newSyntax = false)
{
    for (const auto& row : table) {
        const XmlOutcome outcome = readXml(row.xml, newSyntax);
        EXPECT_EQ(outcome.failure, "") << row.xml;
        EXPECT_EQ(outcome.result, 0) << row.xml;
        EXPECT_EQ(outcome.calls, row.calls) << row.xml;
        EXPECT_EQ(outcome.findings, row.findings) << row.xml;
    }
}

}  // namespace zorvel_test

#endif
