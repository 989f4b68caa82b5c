// HostSuites against the simulated host's suites, with no module loaded: each suite is acquired once, on
// first use, and every suite acquired is released when the cache ends, also while an exception passes.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect/host_suite_cache.h"
#include "testhost/host.h"

namespace {

using testhost::Host;
namespace calls = testhost::calls;

// One accessor of the cache under test, with the name and version the host knows its suite by. get
// casts each typed result to const void* so every entry can be compared with the host's own
// pointer in the same way.
struct AccessorCase {
    const char* name;
    int32_t version;
    std::function<const void*(HostSuites&)> get;
};

// Built once, on the first call. The two Layer entries and the two Item entries differ only in
// version, and each version is acquired and counted on its own, so the 14 entries are 14 separate
// suites. The test of all suites relies on this when it compares outstanding counts with the
// list's size.
const std::vector<AccessorCase>& Accessors() {
    static const std::vector<AccessorCase> accessors = {
        {"PF ANSI Suite", 1, [](HostSuites& s) { return static_cast<const void*>(s.AnsiSuite()); }},
        {"AEGP PF Interface Suite", 1,
         [](HostSuites& s) { return static_cast<const void*>(s.PFInterfaceSuite()); }},
        {"AEGP Layer Suite", 13, [](HostSuites& s) { return static_cast<const void*>(s.LayerSuite13()); }},
        {"AEGP Layer Suite", 11, [](HostSuites& s) { return static_cast<const void*>(s.LayerSuite11()); }},
        {"AEGP Stream Suite", 7, [](HostSuites& s) { return static_cast<const void*>(s.StreamSuite()); }},
        {"AEGP Dynamic Stream Suite", 2,
         [](HostSuites& s) { return static_cast<const void*>(s.DynamicStreamSuite()); }},
        {"AEGP Effect Suite", 2, [](HostSuites& s) { return static_cast<const void*>(s.EffectSuite()); }},
        {"AEGP Iterate Suite", 1, [](HostSuites& s) { return static_cast<const void*>(s.IterateSuite()); }},
        {"PF iterateFloat Suite", 1,
         [](HostSuites& s) { return static_cast<const void*>(s.IterateFloatSuiteAccessor()); }},
        {"PF Handle Suite", 2, [](HostSuites& s) { return static_cast<const void*>(s.HandleSuite()); }},
        {"AEGP Proj Suite", 8, [](HostSuites& s) { return static_cast<const void*>(s.ProjSuite()); }},
        {"AEGP Item Suite", 13, [](HostSuites& s) { return static_cast<const void*>(s.ItemSuite13()); }},
        {"AEGP Item Suite", 10, [](HostSuites& s) { return static_cast<const void*>(s.ItemSuite10()); }},
        {"AEGP Comp Suite", 9, [](HostSuites& s) { return static_cast<const void*>(s.CompSuite()); }},
    };
    return accessors;
}

// The suite the host hands out for a name and version, fetched and given back directly.
const void* HostSuite(Host& host, const char* name, int32_t version) {
    // Releasing right after acquiring keeps the suite out of the outstanding list, but it still
    // raises the host's acquire and release counts by one each, and the caller reads those counts
    // afterwards as its baseline.
    const void* suite = nullptr;
    EXPECT_EQ(host.BasicSuite()->acquireSuite(name, version, &suite), 0);
    EXPECT_EQ(host.BasicSuite()->releaseSuite(name, version), 0);
    return suite;
}

// Runs work and returns the int it throws, or 0 when nothing is thrown; an exception of any other
// type is not caught here and leaves the test.
int ThrownCode(const std::function<void()>& work) {
    try {
        work();
    } catch (int code) {
        return code;
    }
    return 0;
}

class SuiteCacheTest : public ::testing::Test {
  protected:
    // Runs after each test body, when every cache made in the body has already been destroyed, so
    // any suite still acquired or any broken rule the host recorded fails the test.
    void TearDown() override {
        EXPECT_TRUE(host->OutstandingSuites().empty());
        for (const std::string& problem : host->CheckIntegrity()) {
            ADD_FAILURE() << problem;
        }
    }

    std::unique_ptr<Host> host = Host::WithoutModule();
};

TEST_F(SuiteCacheTest, EachAccessorAcquiresItsSuiteOnceOnFirstUseAndTheCacheReleasesIt) {
    for (const AccessorCase& accessor : Accessors()) {
        SCOPED_TRACE(std::string(accessor.name) + " v" + std::to_string(accessor.version));
        const void* expected = HostSuite(*host, accessor.name, accessor.version);
        ASSERT_NE(expected, nullptr);
        // Read after HostSuite, so the baseline already holds that call's one acquire and one
        // release. With a baseline of 1, the three calls below must bring acquires to 2 while
        // releases stay at 1, and the end of the scope brings releases to 2.
        const int64_t acquiredBefore = host->SuiteAcquireCount(accessor.name, accessor.version);
        {
            HostSuites suites(host->BasicSuite());
            EXPECT_EQ(host->SuiteAcquireCount(accessor.name, accessor.version), acquiredBefore)
                << "making the cache acquires nothing";
            // The same pointer three times with only one new acquire shows that the first call
            // caches the suite and that later calls reuse it.
            EXPECT_EQ(accessor.get(suites), expected);
            EXPECT_EQ(accessor.get(suites), expected);
            EXPECT_EQ(accessor.get(suites), expected);
            EXPECT_EQ(host->SuiteAcquireCount(accessor.name, accessor.version), acquiredBefore + 1);
            EXPECT_EQ(host->SuiteReleaseCount(accessor.name, accessor.version), acquiredBefore);
        }
        EXPECT_EQ(host->SuiteReleaseCount(accessor.name, accessor.version), acquiredBefore + 1);
    }
}

TEST_F(SuiteCacheTest, AllSuitesInUseAreReleasedTogetherAtTheEnd) {
    {
        HostSuites suites(host->BasicSuite());
        for (const AccessorCase& accessor : Accessors()) {
            accessor.get(suites);
        }
        // One outstanding entry per name and version, so all 14 suites are held at once and none
        // is given back before the cache ends.
        EXPECT_EQ(host->OutstandingSuites().size(), Accessors().size());
        EXPECT_EQ(host->CountCalls(calls::kReleaseSuite), 0u);
    }
    EXPECT_EQ(host->CountCalls(calls::kReleaseSuite), Accessors().size());
}

TEST_F(SuiteCacheTest, NoBasicSuiteThrows516) {
    // A cache without the basic suite cannot acquire anything, so constructing it throws right
    // away.
    EXPECT_EQ(ThrownCode([] { HostSuites suites(nullptr); }), 516);
}

TEST_F(SuiteCacheTest, ASuiteThatCannotBeHadThrows516AndTheOthersAreStillReleased) {
    // kError has the host refuse with an error, while kNullSuite has it report success but give a
    // null suite; the cache must treat both as a failure.
    for (testhost::SuiteUnavailable how :
         {testhost::SuiteUnavailable::kError, testhost::SuiteUnavailable::kNullSuite}) {
        SCOPED_TRACE(how == testhost::SuiteUnavailable::kError ? "refused" : "null suite");
        // Clears the previous round's fault before setting this round's, so only one way of being
        // unavailable is active at a time.
        host->ClearFaults();
        host->MakeSuiteUnavailable("AEGP Stream Suite", 7, how);
        EXPECT_EQ(ThrownCode([&] {
                      HostSuites suites(host->BasicSuite());
                      suites.AnsiSuite();
                      suites.HandleSuite();
                      // Throws while the ANSI and Handle suites are held; the cache's destructor
                      // runs during unwinding and must release both, which the empty outstanding
                      // list then checks.
                      suites.StreamSuite();
                      ADD_FAILURE() << "the missing suite was handed out";
                  }),
                  516);
        EXPECT_TRUE(host->OutstandingSuites().empty());
    }
    // Two rounds give one release each. The Stream Suite was never handed out, so it has no
    // release.
    EXPECT_EQ(host->SuiteReleaseCount("PF ANSI Suite", 1), 2);
    EXPECT_EQ(host->SuiteReleaseCount("PF Handle Suite", 2), 2);
    EXPECT_EQ(host->SuiteReleaseCount("AEGP Stream Suite", 7), 0);
}

TEST_F(SuiteCacheTest, AnotherExceptionPassingAlsoReleasesEverySuite) {
    EXPECT_EQ(ThrownCode([&] {
                  HostSuites suites(host->BasicSuite());
                  suites.IterateSuite();
                  suites.ProjSuite();
                  // A thrown value of any type unwinds the same way, so each of the two suites
                  // held must be released exactly once.
                  throw 42;
              }),
              42);
    EXPECT_EQ(host->SuiteReleaseCount("AEGP Iterate Suite", 1), 1);
    EXPECT_EQ(host->SuiteReleaseCount("AEGP Proj Suite", 8), 1);
}

TEST_F(SuiteCacheTest, AFailedAccessorCanBeTriedAgainLater) {
    HostSuites suites(host->BasicSuite());
    host->MakeSuiteUnavailable("PF Handle Suite", 2);
    // The refused acquire is not cached as a failure, so the next call asks the host again and
    // gets the suite. Only the successful acquire counts, which gives 1. The cache is released
    // when the test body returns, before TearDown checks.
    EXPECT_EQ(ThrownCode([&] { suites.HandleSuite(); }), 516);
    host->MakeSuiteAvailable("PF Handle Suite", 2);
    EXPECT_NE(suites.HandleSuite(), nullptr);
    EXPECT_EQ(host->SuiteAcquireCount("PF Handle Suite", 2), 1);
}

} // namespace
