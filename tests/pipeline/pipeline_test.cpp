/*
 * Drives pipeline components with small sinks that note what reaches them, covering compounds,
 * component lists, forks, adapters, property keys and exceptions. Most tests give several
 * recorders one shared log, run the object under test and compare the log with the expected
 * entries, so the order of calls is itself asserted. Recorder destructors write to that log too,
 * which is why it is declared before the recorders and has to outlive them. Items travel as
 * pointers to locals of the test.
 */
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

/// A sink of int that records every call in a shared log and answers a
/// fixed value (or, when `forward` is set, what its next sink answers).
class Recorder : public pipeline::AbstractFilter<int, int>
{
public:
    Recorder(std::string name, Log& log, bool answer = true): name{std::move(name)}, log{log}, answer{answer} {}
    // Deletion is an event like the others, so a log compared after a scope has closed also shows
    // who was destroyed and in which order.
    ~Recorder() override { log.push_back(name + ".delete"); }

    void initialize() override { log.push_back(name + ".initialize"); }
    void cleanup() override { log.push_back(name + ".cleanup"); }
    void setProperty(const char* key, const void* value) override
    {
        // Compares pointers, not text. In this branch the value is read as a C string and must not
        // be null; under other keys it is left unread.
        if (key == pipeline::keys::STOP) {
            log.push_back(name + ".stop:" + static_cast<const char*>(value));
        } else {
            log.push_back(name + ".property");
        }
    }
    bool put(int* item) override
    {
        log.push_back(name + ".put:" + std::to_string(*item));
        // next is inherited and set by connect. The entry is written before forwarding, so a chain
        // logs from front to back, and with a next sink the recorder's own answer is ignored.
        if (next) {
            return next->put(item);
        }
        return answer;
    }

    std::string name;
    Log& log;
    bool answer;
};

TEST(CompoundFilter, WalksAndDeletesFromTheComponentAddedLast)
{
    // Declared outside the inner block so that the entries written while compound is destroyed can
    // still be compared afterwards.
    Log log;
    {
        struct Compound : pipeline::CompoundFilter<int, int>
        {
            bool put(int*) override { return true; }
        } compound;
        // Ownership passes to the compound: the three delete entries come from its destruction at
        // the end of the block.
        compound.add(new Recorder{"A", log});
        compound.add(new Recorder{"B", log});
        compound.add(new Recorder{"C", log});
        compound.setProperty(pipeline::keys::STOP, "done");
        compound.initialize();
        compound.cleanup();
    }
    EXPECT_EQ(log, (Log{"C.stop:done", "B.stop:done", "A.stop:done", "C.initialize", "B.initialize", "A.initialize",
                        "C.cleanup", "B.cleanup", "A.cleanup", "C.delete", "B.delete", "A.delete"}));
}

TEST(CompoundFilter, InnerChainEndsInTheCompoundsDownstreamSink)
{
    Log log;
    // The usual shape: put enters the first inner component, initialize
    // wires the last one to the compound's next.
    struct Chain : pipeline::CompoundFilter<int, int>
    {
        Recorder* first = nullptr;
        Recorder* last = nullptr;
        void initialize() override
        {
            // Wiring waits until initialize because next is unset until the compound itself has
            // been connected.
            first->connect(last);
            last->connect(next);
            // The base version passes initialize on to the added components; without it neither
            // inner recorder would log the call.
            CompoundFilter::initialize();
        }
        bool put(int* item) override { return first->put(item); }
    } chain;
    // add returns the pointer with its own type, so the test can keep it as a Recorder while the
    // compound owns the object.
    chain.first = chain.add(new Recorder{"first", log});
    chain.last = chain.add(new Recorder{"last", log});
    // Connected but not added, so it gets no initialize entry. Its false has to travel back
    // through last and first, whose own fixed answers are true.
    Recorder sink{"sink", log, false};
    chain.connect(&sink);
    chain.initialize();
    int item = 7;
    EXPECT_FALSE(chain.put(&item));
    EXPECT_EQ(log, (Log{"last.initialize", "first.initialize", "first.put:7", "last.put:7", "sink.put:7"}));
}

TEST(ComponentList, FreeFunctionsWalkInListOrderAndEmptyTheList)
{
    Log log;
    pipeline::ComponentList list;
    Recorder* a = pipeline::addComponent(list, new Recorder{"A", log});
    pipeline::addComponent(list, new Recorder{"B", log});
    EXPECT_EQ(a->name, "A");
    // A null value is fine for this key, since a recorder reads the value for STOP alone.
    pipeline::broadcastProperty(list, pipeline::keys::SYSTEM, nullptr);
    pipeline::initializeAll(list);
    // Cleanup leaves the components in the list; it is deleteAll that frees them and empties it.
    pipeline::cleanupAll(list);
    pipeline::deleteAll(list);
    EXPECT_TRUE(list.empty());
    pipeline::deleteAll(list);  // nothing left to free
    EXPECT_EQ(log, (Log{"B.property", "A.property", "B.initialize", "A.initialize", "B.cleanup", "A.cleanup",
                        "B.delete", "A.delete"}));
}

TEST(While, OffersInConnectionOrderAndStopsAtTheFirstRefusal)
{
    struct Case
    {
        std::vector<bool> answers;
        bool result;
        Log offered;
    };
    // Without sinks the answer is true. In the fourth row s1 refuses, so the answer is false and
    // the expected offers end with s1 although a third sink is connected.
    const std::vector<Case> cases{
        {{}, true, {}},
        {{true}, true, {"s0.put:1"}},
        {{false}, false, {"s0.put:1"}},
        {{true, false, true}, false, {"s0.put:1", "s1.put:1"}},
        {{true, true, true}, true, {"s0.put:1", "s1.put:1", "s2.put:1"}},
    };
    for (const Case& c : cases) {
        Log log;
        std::vector<std::unique_ptr<Recorder>> sinks;
        pipeline::While<int> fork;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // The recorders live on the heap, so the plain pointers handed to the fork stay valid
            // when the vector grows.
            sinks.push_back(std::make_unique<Recorder>("s" + std::to_string(i), log, c.answers[i]));
            fork.connect(sinks.back().get());
        }
        int item = 1;
        EXPECT_EQ(fork.put(&item), c.result) << c.answers.size();
        sinks.clear();
        log.resize(c.offered.size());  // drop the deletions
        EXPECT_EQ(log, c.offered);
    }
}

TEST(IfThenFork, AsksTheConditionAndFeedsTheThenSinkOnlyOnYes)
{
    struct Case
    {
        bool condition;
        bool then;
        bool result;
        std::size_t calls;  // entries in the log
    };
    // With the condition false the fork answers false after one call, although the then sink would
    // say true. With it true there are two calls and the then sink's answer is the result.
    for (Case c : {Case{false, true, false, 1}, Case{true, false, false, 2}, Case{true, true, true, 2}}) {
        Log log;
        Recorder condition{"if", log, c.condition};
        Recorder then{"then", log, c.then};
        pipeline::IfThenFork<int> fork;
        // The condition is an ordinary sink: it is offered the same item, and its answer to put is
        // the decision.
        fork.connect(&condition);
        fork.thenSink = &then;
        int item = 3;
        EXPECT_EQ(fork.put(&item), c.result);
        EXPECT_EQ(log.size(), c.calls);
        EXPECT_EQ(log[0], "if.put:3");
    }
}

TEST(IfThenElseFork, AnswersWithTheBranchTheConditionChose)
{
    struct Case
    {
        bool condition;
        std::string branch;
        bool result;
    };
    for (const Case& c : {Case{true, "then", true}, Case{false, "else", false}}) {
        Log log;
        Recorder condition{"if", log, c.condition};
        // The two branches give opposite answers, so the fork's result already shows which of them
        // was asked.
        Recorder then{"then", log, true};
        Recorder otherwise{"else", log, false};
        pipeline::IfThenElseFork<int> fork;
        fork.connect(&condition);
        fork.thenSink = &then;
        fork.elseSink = &otherwise;
        int item = 4;
        EXPECT_EQ(fork.put(&item), c.result);
        EXPECT_EQ(log, (Log{"if.put:4", c.branch + ".put:4"}));
    }
}

}  // namespace

// Only pointers to symbolic states pass through the observable filter, so a
// declaration is enough here.
class SymbolicState;

namespace {

// Makes a distinct pointer that serves as an identity only. No SymbolicState lives at that
// address, so it must not be dereferenced.
SymbolicState* fakeState(int& storage)
{
    return reinterpret_cast<SymbolicState*>(&storage);
}

struct StateSink : pipeline::Sink<SymbolicState>
{
    bool answer = true;
    std::vector<SymbolicState*> received;
    bool put(SymbolicState* state) override
    {
        received.push_back(state);
        return answer;
    }
};

TEST(ObservableFilter, DefaultObserverAnswersWhatTheChainAnswered)
{
    // Both answers are tried, because a filter that returned a constant would still pass one of
    // them.
    for (bool answer : {true, false}) {
        StateSink sink;
        sink.answer = answer;
        pipeline::ObservableFilter filter;
        filter.connect(&sink);
        int storage = 0;
        EXPECT_EQ(filter.put(fakeState(storage)), answer);
        ASSERT_EQ(sink.received.size(), 1u);
        EXPECT_EQ(sink.received[0], fakeState(storage));
    }
}

TEST(ObservableFilter, ObserverGuardsTheChainAndRewritesItsAnswer)
{
    // before decides whether a state enters the chain, and after receives the chain's answer and
    // returns the one the filter gives. Negating it makes the rewrite visible.
    struct Observer : pipeline::ObservableFilter::Observer
    {
        bool letThrough = true;
        std::vector<bool> results;
        bool before(SymbolicState*) override { return letThrough; }
        bool after(bool result) override
        {
            results.push_back(result);
            return !result;
        }
    } observer;
    StateSink sink;
    pipeline::ObservableFilter filter{&observer};
    filter.connect(&sink);
    int storage = 0;

    observer.letThrough = false;
    EXPECT_FALSE(filter.put(fakeState(storage)));
    EXPECT_TRUE(sink.received.empty());
    EXPECT_TRUE(observer.results.empty());  // after is not told of a state kept out

    observer.letThrough = true;
    // This false has another cause than the one above: the state reached the sink, which said
    // true, and after turned that into false.
    EXPECT_FALSE(filter.put(fakeState(storage)));
    EXPECT_EQ(observer.results, std::vector<bool>{true});
    EXPECT_EQ(sink.received.size(), 1u);
}

TEST(FunctionToSinkAdapter, AnswersWithTheFunctionAndIsOwnedByItsGenerator)
{
    int calls = 0;
    // Nothing takes over this adapter, so the test owns it until the delete at its end. The lambda
    // refers to calls, which must live as long as the adapter is used.
    auto* adapter = pipeline::makeAdapter<int>([&calls](int* item) {
        ++calls;
        return *item > 0;
    });
    int positive = 5;
    int negative = -5;
    EXPECT_TRUE(adapter->put(&positive));
    EXPECT_FALSE(adapter->put(&negative));
    EXPECT_EQ(calls, 2);

    // A generator deletes its adapter with itself, and a new one replaces it.
    Log log;
    {
        Recorder generator{"g", log};
        generator.adapter.reset(new Recorder{"first", log});
        generator.adapter.reset(new Recorder{"second", log});
        EXPECT_EQ(log, Log{"first.delete"});
    }
    // The second reset deletes the first adapter at once. When the generator dies its own
    // destructor body runs first, then the members inherited from its base, hence g before second.
    EXPECT_EQ(log, (Log{"first.delete", "g.delete", "second.delete"}));
    delete adapter;
}

TEST(PropertyKeys, ThirtyEightDistinctKeysComparedByAddress)
{
    // Sets drop duplicates, so two keys sharing an address or a text would leave the matching set
    // smaller than 38.
    std::set<const void*> addresses;
    std::set<std::string> texts;
    for (const char* key : pipeline::keys::all) {
        addresses.insert(key);
        texts.insert(key);
        // A reverse search from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(std::string(key).rfind("verifier:", 0), 0u) << key;
    }
    EXPECT_EQ(addresses.size(), 38u);
    EXPECT_EQ(texts.size(), 38u);
    EXPECT_STREQ(pipeline::keys::COLOR_STATE_SET, "verifier:COLOR_STATE_SET");

    // The same text at another address is no key.
    Log log;
    Recorder receiver{"r", log};
    const std::string copy = pipeline::keys::STOP;
    receiver.setProperty(copy.c_str(), "ignored");
    receiver.setProperty(pipeline::keys::STOP, "taken");
    EXPECT_EQ(log, (Log{"r.property", "r.stop:taken"}));
}

TEST(Connectable, AComponentOfSeveralItemTypesReceivesEachPropertyOnce)
{
    // Counts property calls on an object that is a sink twice and a source once; one broadcast
    // must not arrive once per base.
    struct Both : pipeline::Sink<int>, pipeline::Sink<bool>, pipeline::Source<int>
    {
        int properties = 0;
        void setProperty(const char*, const void*) override { ++properties; }
        bool put(int*) override { return true; }
        bool put(bool*) override { return true; }
        bool get(int&) override { return false; }
    };
    pipeline::ComponentList list;
    Both* both = pipeline::addComponent(list, new Both);
    pipeline::broadcastProperty(list, pipeline::keys::JOB, nullptr);
    EXPECT_EQ(both->properties, 1);
    pipeline::deleteAll(list);
}

TEST(Pipeline, AnExceptionOfAComponentPassesUpThroughEveryPut)
{
    Log log;
    struct Thrower : pipeline::Sink<int>
    {
        // Both recorders log before forwarding, so their entries exist although neither put
        // returns. A layer that turned the exception into false would fail the test.
        bool put(int*) override { throw std::runtime_error{"refused"}; }
    } thrower;
    Recorder first{"first", log};
    Recorder second{"second", log};
    first.connect(&second);
    second.connect(&thrower);
    int item = 2;
    EXPECT_THROW(first.put(&item), std::runtime_error);
    EXPECT_EQ(log, (Log{"first.put:2", "second.put:2"}));
}

}  // namespace
