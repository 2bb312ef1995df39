// Reading a generated XML model with up to 10^5 transitions in one template:
// the reader alone (forward walk, element paths, label parses) into a builder
// that does nothing, and the whole load into a document with its type check.

#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/xml_reader.h"
#include "tests/model/parser/recording_builder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Lays the transitions as a ring over the locations: number i leads from i % locations to (i + 1)
// % locations. With 1000 locations, transition 999 closes the ring from id999 to id0 and
// transition 1000 repeats id0 to id1. At least one location is needed, both for the remainder and
// for the init reference to id0.
std::string generatedModel(int locations, int transitions)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n"
                      "<declaration>clock x; int v; chan c;</declaration>\n<template>\n<name>P</name>\n";
    // Comparisons in the labels are written as XML entities, since a bare less-than sign would
    // open a tag.
    for (int i = 0; i < locations; ++i)
        xml += "<location id=\"id" + std::to_string(i) + "\" x=\"" + std::to_string(i * 10) +
               "\" y=\"0\"><name>L" + std::to_string(i) + "</name><label kind=\"invariant\">x &lt;= 10</label></location>\n";
    xml += "<init ref=\"id0\"/>\n";
    for (int i = 0; i < transitions; ++i)
        xml += "<transition><source ref=\"id" + std::to_string(i % locations) + "\"/><target ref=\"id" +
               std::to_string((i + 1) % locations) +
               "\"/><label kind=\"guard\">x &gt; 1</label><label kind=\"synchronisation\">c!</label>"
               "<label kind=\"assignment\">v = v + 1, x = 0</label><nail x=\"1\" y=\"2\"/></transition>\n";
    xml += "</template>\n<system>system P;</system>\n</nta>\n";
    return xml;
}

void BM_XmlReadModel(benchmark::State& state)
{
    const std::string xml = generatedModel(1000, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The builder is made anew for each read, so its construction falls inside the measured
        // time.
        zorvel_test::RecordingBuilder builder{{}, false};
        benchmark::DoNotOptimize(QUILL::readXmlModelFromMemory(xml.c_str(), builder, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
    state.counters["transitions"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_XmlReadModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_XmlLoadModel(benchmark::State& state)
{
    const std::string xml = generatedModel(1000, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh document per iteration keeps the declarations of one load from meeting those of
        // the next; making and destroying it is part of the time.
        QUILL::Document document;
        benchmark::DoNotOptimize(loadModelFromXmlText(xml.c_str(), &document, true, {}));
        if (!document.errors.empty()) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError(document.errors.front().str().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
    state.counters["transitions"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_XmlLoadModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
