// A simulated host with the plug-in loaded, globally set up and its parameters added once for every test
// of a suite, so that each test pays for renders only. A suite's fixture derives from it with the
// GoogleTest base it needs.
#pragma once

#include <gtest/gtest.h>

#include "testhost/host.h"

namespace render_test {

template <typename Base> class SharedHostSuite : public Base {
  protected:
    static void SetUpTestSuite() {
        host = new testhost::Host(TARNVELL_PLUGIN_PATH);
        ASSERT_EQ(host->GlobalSetup(), 0);
        ASSERT_EQ(host->ParamsSetup(), 0);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(host->GlobalSetdown(), 0);
        delete host;
        host = nullptr;
    }

    static testhost::Host* host;
};

template <typename Base> testhost::Host* SharedHostSuite<Base>::host = nullptr;

} // namespace render_test
