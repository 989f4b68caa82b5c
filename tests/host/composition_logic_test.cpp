// The walk to the first layer of the first composition, over the simulated host's project model.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect/composition.h"
#include "testhost/host.h"

namespace {

using testhost::Host;
using testhost::ProjectItem;
namespace calls = testhost::calls;

// A type the walk passes over; only kComposition can end it.
constexpr int32_t kFootage = 1;
constexpr int32_t kComposition = hostapi::kItemTypeComposition;

struct WalkCase {
    const char* name;
    std::vector<ProjectItem> items;
    int32_t expectedItem;    // item whose layer 0 is stored (-1: nothing stored)
    size_t expectedTypeAsks; // items whose type was asked
};

// The second number of each item is its layer count. In "CompositionWithoutLayers" the walk asks
// one type, finds the first composition empty and stores nothing, without going on to the second
// composition's 4 layers.
const WalkCase kWalks[] = {
    {"EmptyProject", {}, -1, 0},
    {"OnlyFootage", {{kFootage, 0}, {kFootage, 0}}, -1, 2},
    {"CompositionWithoutLayers", {{kComposition, 0}, {kComposition, 4}}, -1, 1},
    {"FirstItemIsTheComposition", {{kComposition, 2}, {kComposition, 5}}, 0, 1},
    {"CompositionAfterFootage", {{kFootage, 0}, {kFootage, 0}, {kComposition, 3}}, 2, 3},
};

TEST(CompositionWalkTest, StoresLayerZeroOfTheFirstCompositionOrNothing) {
    std::unique_ptr<Host> host = Host::WithoutModule();
    for (const WalkCase& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        host->SetProjectItems(walk.items);
        host->ClearCalls();
        // A sentinel that is never dereferenced: if the walk writes anything when it should store
        // nothing, the pointer no longer matches.
        auto* const untouched = reinterpret_cast<hostapi::AegpLayerH>(0x1234);
        hostapi::AegpLayerH layer = untouched;
        EXPECT_EQ(FindFirstCompositionLayer(host->BasicSuite(), &layer), 0);
        if (walk.expectedItem < 0) {
            EXPECT_EQ(layer, untouched);
        } else {
            EXPECT_EQ(layer, host->CompLayerHandle(walk.expectedItem, 0));
        }
        // The walk asks an item's type only until the first composition, so the count equals that
        // composition's position plus one, or every item when there is none.
        EXPECT_EQ(host->CountCalls(calls::kGetItemType), walk.expectedTypeAsks);
        // Exactly one project lookup per walk, even for an empty project.
        ASSERT_EQ(host->Recorder().CallsNamed(calls::kGetProjectByIndex).size(), 1u);
        EXPECT_EQ(host->Recorder().CallsNamed(calls::kGetProjectByIndex)[0].index, 0)
            << "project 0 is walked";
        EXPECT_TRUE(host->OutstandingSuites().empty());
    }
    EXPECT_TRUE(host->CheckIntegrity().empty());
}

struct WalkFaultCase {
    const char* call;
    const char* callNeverMade; // a later step that the failure stops
};

TEST(CompositionWalkTest, TheFirstFailingHostCallEndsTheWalkWithItsCode) {
    const WalkFaultCase faults[] = {
        {calls::kGetProjectByIndex, calls::kGetFirstProjItem},
        {calls::kGetFirstProjItem, calls::kGetItemType},
        {calls::kGetItemType, calls::kGetNextProjItem},
        {calls::kGetNextProjItem, calls::kGetCompFromItem},
        {calls::kGetCompFromItem, calls::kGetCompNumLayers},
        {calls::kGetCompNumLayers, calls::kGetCompLayerByIndex},
        {calls::kGetCompLayerByIndex, calls::kCommandEnd},
    };
    std::unique_ptr<Host> host = Host::WithoutModule();
    // Footage and then a two-layer composition make the walk go through every step listed in the
    // faults table, so each chosen failure is reached.
    host->SetProjectItems({{kFootage, 0}, {kComposition, 2}});
    for (const WalkFaultCase& fault : faults) {
        SCOPED_TRACE(fault.call);
        host->ClearFaults();
        host->ClearCalls();
        // The odd code 77 shows that the walk hands back the failing call's own code unchanged,
        // not a code of its own.
        host->FailCall(fault.call, 77);
        hostapi::AegpLayerH layer = nullptr;
        EXPECT_EQ(FindFirstCompositionLayer(host->BasicSuite(), &layer), 77);
        // A failure at any step, even the last layer lookup, leaves the output untouched.
        EXPECT_EQ(layer, nullptr);
        EXPECT_EQ(host->CountCalls(fault.callNeverMade), 0u);
        EXPECT_TRUE(host->OutstandingSuites().empty());
    }
}

TEST(CompositionWalkTest, MissingSuitesAndBasicSuiteAre516) {
    std::unique_ptr<Host> host = Host::WithoutModule();
    host->SetProjectItems({{kComposition, 1}});
    hostapi::AegpLayerH layer = nullptr;
    EXPECT_EQ(FindFirstCompositionLayer(nullptr, &layer), 516);
    // A missing comp suite also answers 516, and no suite may stay acquired afterwards.
    host->MakeSuiteUnavailable("AEGP Comp Suite", 9);
    EXPECT_EQ(FindFirstCompositionLayer(host->BasicSuite(), &layer), 516);
    EXPECT_EQ(layer, nullptr);
    EXPECT_TRUE(host->OutstandingSuites().empty());
}

} // namespace
