/*
 * Trains a liblinear logistic regression classifier that tells, from a point, which edge the
 * samples took there, and turns its class probabilities into candidate scores. An update with
 * samples rebuilds the list of actions and the model together, because a class label is an edge's
 * position in that list plus one. Prediction lays out its row as training did and leaves a
 * candidate's value alone when its edge was not among the samples.
 */
#include "learning/logistic_regression_cloud.h"

#include "learning/run_filters.h"

#include <linear.h>

#include <algorithm>

namespace {

void printNothing(const char*) {}

parameter trainingParameters()
{
    parameter p{};  // fields of newer library versions keep their zero defaults
    // The solver must be a logistic regression one, as predict_probability gives no probabilities
    // for the others.
    p.solver_type = L1R_LR;
    p.eps = 0.01;
    p.C = 1.0;
    p.nr_weight = 0;
    p.weight_label = nullptr;
    p.weight = nullptr;
    p.p = 0.1;
    p.init_sol = nullptr;
    return p;
}

}  // namespace

ModelWrapper::~ModelWrapper()
{
    free_and_destroy_model(&trained);
}

LogisticRegressionCloud::~LogisticRegressionCloud() = default;

void LogisticRegressionCloud::update(const FilterBase& filter)
{
    trained = true;
    const std::vector<FilterEntry>& samples = filter.samples();
    // Without samples the old model is dropped, so predict leaves the candidates' preset values in
    // place.
    if (samples.empty()) {
        trainedModel.reset();
        return;
    }
    actions.clear();
    for (const FilterEntry& e : samples) {
        if (std::find(actions.begin(), actions.end(), e.edge) == actions.end()) {
            actions.push_back(e.edge);
        }
    }
    // Points of one discrete state have one length; should they differ, the
    // bias goes at one index after the longest so that every row fits.
    std::size_t longest = 0;
    std::size_t nodeCount = 0;
    for (const FilterEntry& e : samples) {
        longest = std::max<std::size_t>(longest, e.point.length);
        nodeCount += e.point.length + 2;
    }
    // Points of length 2 give biasIndex 3 and rows with the indices 1, 2, 3, -1, where -1 ends the
    // row; bias and end mark are the + 2 in the count.
    const int biasIndex = static_cast<int>(longest) + 1;
    std::vector<feature_node> nodes(nodeCount);
    std::vector<feature_node*> rows(samples.size());
    std::vector<double> labels(samples.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const FilterEntry& e = samples[i];
        rows[i] = &nodes[at];
        labels[i] = static_cast<double>(std::find(actions.begin(), actions.end(), e.edge) - actions.begin() + 1);
        for (uint64_t k = 0; k < e.point.length; ++k) {
            nodes[at++] = feature_node{static_cast<int>(k) + 1, e.point[k]};
        }
        nodes[at++] = feature_node{biasIndex, static_cast<double>(bias)};
        nodes[at++] = feature_node{-1, 0.0};
    }
    problem prob{};
    prob.l = static_cast<int>(samples.size());
    prob.n = biasIndex;
    prob.y = labels.data();
    prob.x = rows.data();
    prob.bias = static_cast<double>(bias);
    const parameter param = trainingParameters();
    set_print_string_function(&printNothing);
    trainedModel = std::make_shared<ModelWrapper>(train(&prob, &param));
}

void LogisticRegressionCloud::predict(CandidateList& candidates, std::size_t length, const double* point) const
{
    if (!trainedModel || !trained) {
        return;
    }
    const model* m = trainedModel->get();
    // The library ignores indices beyond its features; the bias follows them.
    const std::size_t features = static_cast<std::size_t>(get_nr_feature(m));
    const std::size_t used = std::min(length, features);
    std::vector<feature_node> nodes;
    nodes.reserve(used + 2);
    for (std::size_t k = 0; k < used; ++k) {
        nodes.push_back(feature_node{static_cast<int>(k) + 1, point[k]});
    }
    // With a bias of at least 0, get_nr_feature leaves the bias out of its count, so this is the
    // index used in training.
    nodes.push_back(feature_node{static_cast<int>(features) + 1, static_cast<double>(bias)});
    nodes.push_back(feature_node{-1, 0.0});
    const std::size_t classes = static_cast<std::size_t>(std::max(1, get_nr_class(m)));
    std::vector<double> probability(classes, 0.0);
    std::vector<int> labels(classes, 0);
    predict_probability(m, nodes.data(), probability.data());
    // Probabilities follow the library's own class order, so a label's place in it must be looked
    // up.
    get_labels(m, labels.data());
    for (ActionCandidate& c : candidates) {
        auto found = std::find(actions.begin(), actions.end(), c.edge);
        if (found == actions.end()) {
            continue;
        }
        const int label = static_cast<int>(found - actions.begin()) + 1;
        auto cls = std::find(labels.begin(), labels.end(), label);
        if (cls != labels.end()) {
            // Scores are percentages of at least 1: a probability of 0.25 becomes 25 and 0.002
            // becomes 1.
            c.value = std::max(1.0, 100 * probability[static_cast<std::size_t>(cls - labels.begin())]);
        }
    }
}
