#ifndef ZORVEL_LEARNING_ACTION_CANDIDATE_H
#define ZORVEL_LEARNING_ACTION_CANDIDATE_H

// The candidate actions of one decision of a learned strategy. An action is
// the identity of an Edge (null for waiting); its pointer value is the 64-bit
// action key that learners and printers use, waiting being key 0. Scores are
// written into the candidates in place by the learners' predictions.

#include <cstddef>
#include <cstdint>
#include <vector>

class Edge;

struct ActionCandidate
{
    double delay = 0;          ///< time to let pass before the edge; never above 0 when built
    const Edge* edge = nullptr;
    double value = 1;          ///< the score
    uint64_t count = 0;        ///< samples behind the score
    double spread = 0;
    int32_t sync = 0;          ///< channel number counted from 1, 0 for none and for waiting
};

inline uint64_t actionKey(const Edge* edge) { return reinterpret_cast<uintptr_t>(edge); }

class CandidateList
{
public:
    std::vector<ActionCandidate> candidates;
    double maxDelay = 0;  ///< largest upper delay bound among the edge candidates

    std::size_t size() const { return candidates.size(); }
    bool empty() const { return candidates.empty(); }
    ActionCandidate& operator[](std::size_t i) { return candidates[i]; }
    const ActionCandidate& operator[](std::size_t i) const { return candidates[i]; }
    auto begin() { return candidates.begin(); }
    auto end() { return candidates.end(); }
    auto begin() const { return candidates.begin(); }
    auto end() const { return candidates.end(); }
    void push_back(const ActionCandidate& c) { candidates.push_back(c); }

    /// A score of -infinity means no information. Greedy: such scores become 0
    /// and the result is the sum of the others. Otherwise they become the best
    /// known score (the largest other number, at least 0) and the result is
    /// the sum of all scores; an empty list gives 0.
    double sanitiseValues(bool greedy);
};

#endif
