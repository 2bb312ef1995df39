#ifndef ZORVEL_TESTS_LEARNING_CANDIDATES_H
#define ZORVEL_TESTS_LEARNING_CANDIDATES_H

// Action candidates with a preset value, as the clouds get them.

#include "learning/action_candidate.h"
#include "system/edge.h"

#include <initializer_list>

namespace learning_test {

constexpr double kPreset = -7;

/// Candidates for the given actions with the preset value.
inline CandidateList candidatesFor(std::initializer_list<const Edge*> edges)
{
    CandidateList list;
    for (const Edge* e : edges) {
        ActionCandidate c;
        c.edge = e;
        c.value = kPreset;
        list.push_back(c);
    }
    return list;
}

}  // namespace learning_test

#endif
