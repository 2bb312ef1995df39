#ifndef ZORVEL_LEARNING_LOGISTIC_REGRESSION_CLOUD_H
#define ZORVEL_LEARNING_LOGISTIC_REGRESSION_CLOUD_H

// The logistic-regression cloud: at every update it trains an L1-regularised
// multi-class logistic regression (LIBLINEAR) from the points of the kept
// samples to their actions, and scores a known candidate max(1, 100 p), p
// being the predicted probability of its action. Class k + 1 is the action
// at position k of the update's order of first occurrence. Copies share the
// trained model; an update gives the updated copy a new one. LIBLINEAR is
// silenced before it trains: standard output is the server's protocol.

#include "learning/action_candidate.h"

#include <cstddef>
#include <memory>
#include <vector>

class Edge;
class FilterBase;
struct model;

/// Owns one trained LIBLINEAR model.
class ModelWrapper
{
public:
    explicit ModelWrapper(model* trained) : trained(trained) {}
    ~ModelWrapper();
    ModelWrapper(const ModelWrapper&) = delete;
    ModelWrapper& operator=(const ModelWrapper&) = delete;

    const model* get() const { return trained; }

private:
    model* trained;
};

class LogisticRegressionCloud
{
public:
    LogisticRegressionCloud() = default;
    LogisticRegressionCloud(const LogisticRegressionCloud&) = default;
    LogisticRegressionCloud& operator=(const LogisticRegressionCloud&) = default;
    virtual ~LogisticRegressionCloud();

    /// An update without samples drops the model and keeps the action list.
    virtual void update(const FilterBase& filter);
    /// Writes nothing without a trained model.
    void predict(CandidateList& candidates, std::size_t length, const double* point) const;

    const std::vector<const Edge*>& actionOrder() const { return actions; }
    bool hasModel() const { return static_cast<bool>(trainedModel); }

private:
    std::vector<const Edge*> actions;
    std::shared_ptr<ModelWrapper> trainedModel;
    int bias = 1;
    bool trained = false;
};

#endif
