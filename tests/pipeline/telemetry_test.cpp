/*
 * Checks how telemetry providers and a collector share entries and lifetimes. A provider joins a
 * collector through setCollector and then publishes entries that point back to it; lookups ask
 * that provider for the value. Leaving a collector, by moving on or by destruction, takes the
 * provider's entries out. The collector must be held by a shared pointer, because the provider
 * keeps a share of it.
 */
#include "pipeline/telemetry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A value is base plus id, so a number read through an entry tells both whose it is and which one.
class Provider : public AbstractTelemetryProvider
{
public:
    explicit Provider(uint32_t base): base{base} {}
    uint32_t getValue(int32_t id) override { return base + static_cast<uint32_t>(id); }

    void publish(const std::string& group, const std::vector<std::string>& names)
    {
        // Ids start at 1 in each call: base 100 publishing Size and Load gives 101 and 102.
        int32_t id = 0;
        for (const std::string& name : names) {
            // Needs an earlier setCollector. The entry stores this, so it must be gone from the
            // collector before the provider is.
            collector->add(TelemetryStatistic{++id, this, group, name, "states", {0, 1, 1}});
        }
    }

private:
    uint32_t base;
};

/// The entries of a collector as "group/name=value".
std::vector<std::string> listing(const DefaultTelemetryCollector& collector)
{
    std::vector<std::string> result;
    for (const TelemetryStatistic& entry : collector.entries()) {
        // Reads through the entry's provider, which must still be alive.
        result.push_back(entry.group + "/" + entry.name + "=" + std::to_string(entry.provider->getValue(entry.id)));
    }
    return result;
}

TEST(Telemetry, FindGivesTheFirstEntryOfANameUntilItsProviderGoes)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    EXPECT_EQ(collector->find("Load"), nullptr);

    auto first = std::make_unique<Provider>(100);
    Provider second{200};
    first->setCollector(collector.get());
    second.setCollector(collector.get());
    first->publish("Passed/Waiting set", {"Size", "Load"});
    second.publish("Passed/Waiting set", {"Load"});

    const TelemetryStatistic* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->provider->getValue(load->id), 102u);
    EXPECT_EQ(collector->find("load"), nullptr);  // exact and case-sensitive
    EXPECT_EQ(load->flags, (std::array<uint8_t, 3>{0, 1, 1}));

    // Takes out both entries of this provider, so the pointer found earlier is no longer usable
    // and the search is repeated. It now yields 200 + 1.
    first.reset();
    load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->provider->getValue(load->id), 201u);
    EXPECT_EQ(collector->count(), 1u);
}

TEST(Telemetry, RemovingAProviderKeepsTheOrderOfTheOthers)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    Provider a{10};
    Provider b{20};
    a.setCollector(collector.get());
    b.setCollector(collector.get());
    a.publish("A", {"x"});
    b.publish("B", {"p"});
    a.publish("A", {"y"});  // ids restart: the same statistic may be added twice
    b.publish("B", {"q", "r"});
    a.publish("A", {"z"});
    EXPECT_EQ(collector->count(), 6u);

    // The entries of a and b alternate, so the removal has to close gaps between those that stay.
    collector->remove(&a);
    EXPECT_EQ(listing(*collector), (std::vector<std::string>{"B/p=21", "B/q=21", "B/r=22"}));
    EXPECT_EQ(collector->count(), 3u);
}

TEST(Telemetry, AProviderLeavesItsFirstCollectorBeforeJoiningTheSecond)
{
    auto a = std::make_shared<DefaultTelemetryCollector>();
    auto b = std::make_shared<DefaultTelemetryCollector>();
    Provider other{0};
    other.setCollector(a.get());
    other.publish("other", {"kept"});

    Provider moving{0};
    moving.setCollector(a.get());
    moving.publish("moving", {"Size", "Load"});
    // Entries are dropped, not carried over: the new collector stays empty until the next publish.
    moving.setCollector(b.get());
    EXPECT_EQ(listing(*a), std::vector<std::string>{"other/kept=1"});
    EXPECT_EQ(b->count(), 0u);
    moving.publish("moving", {"Load"});
    EXPECT_EQ(listing(*b), std::vector<std::string>{"moving/Load=1"});
    EXPECT_EQ(moving.getCollector().get(), b.get());
    EXPECT_EQ(a.use_count(), 2);  // the test and the other provider

    moving.setCollector(nullptr);
    EXPECT_EQ(b->count(), 0u);
    EXPECT_EQ(b.use_count(), 1);
}

TEST(Telemetry, ACollectorNotHeldBySharedPointerIsRefusedAfterLeavingTheOld)
{
    auto held = std::make_shared<DefaultTelemetryCollector>();
    DefaultTelemetryCollector loose;
    Provider provider{0};
    provider.setCollector(held.get());
    provider.publish("p", {"Load"});
    // An object on the stack has no shared owner to take a share from. The provider has already
    // left held by then and ends up without a collector.
    EXPECT_THROW(provider.setCollector(&loose), std::bad_weak_ptr);
    EXPECT_EQ(held->count(), 0u);
    EXPECT_EQ(provider.getCollector(), nullptr);
}

TEST(Telemetry, TheCollectorOutlivesItsJobWhileAProviderHoldsIt)
{
    Provider provider{0};
    {
        auto collector = std::make_shared<DefaultTelemetryCollector>();
        provider.setCollector(collector.get());
        provider.publish("p", {"Load"});
    }
    // The returned pointer is a temporary, but the provider's own share keeps the collector alive
    // after this statement.
    auto* collector = static_cast<DefaultTelemetryCollector*>(provider.getCollector().get());
    EXPECT_NE(collector->find("Load"), nullptr);
}

}  // namespace
