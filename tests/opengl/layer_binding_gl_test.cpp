// The layer's glbinding binding after start-up: every function already resolved, so that no render
// thread's first call of a function writes glbinding's unlocked entry for it.
#include <string>
#include <thread>
#include <vector>

#include <glbinding/AbstractFunction.h>
#include <glbinding/Binding.h>
#include <glbinding/ProcAddress.h>
#include <gtest/gtest.h>

#include "opengl/layer_binding.h"
#include "tests/opengl/gl_test_support.h"

namespace {

class LayerBindingTest : public tarnvell_test::GlLayerTest {};

// Names of the functions glbinding knows that have no address in the calling thread's binding.
std::vector<std::string> UnresolvedFunctions() {
    std::vector<std::string> names;
    for (const glbinding::AbstractFunction* function : glbinding::Binding::functions()) {
        if (!function->isResolved()) {
            names.emplace_back(function->name());
        }
    }
    return names;
}

TEST_F(LayerBindingTest, AfterStartUpEveryFunctionIsResolvedForEveryThread) {
    // Only the start's few queries have called OpenGL so far; a lazy binding would leave the rest empty.
    const auto common = tarnvell_test::StartProcessWideHolder();
    ASSERT_GT(glbinding::Binding::size(), 2000u) << "glbinding's whole table";

    // Another thread selects the binding, as a render thread does after its make-current, and calls
    // nothing: what it sees was filled in before.
    std::vector<std::string> unresolved;
    std::thread renderThread([&] {
        TarnvellGL::UseLayerBinding();
        unresolved = UnresolvedFunctions();
    });
    renderThread.join();

    // What stays without an address must be what the driver does not have: the start looked each one
    // up already and marked it done. Mesa's dispatch on Linux has a stub for every name; Windows'
    // wglGetProcAddress and opengl32's exports give nothing for functions the driver lacks
    // (glAccumxOES, for one).
    std::vector<std::string> missedByTheStart;
    {
        TarnvellGL::SavedGLContext saved;
        tarnvell_test::MakeHolderCurrent(*common);
        for (const std::string& name : unresolved) {
            if (glbinding::getProcAddress(name.c_str()) != nullptr) {
                missedByTheStart.push_back(name);
            }
        }
    }
    EXPECT_TRUE(missedByTheStart.empty())
        << missedByTheStart.size() << " unresolved with an address, the first " << missedByTheStart.front();
    EXPECT_LT(unresolved.size(), glbinding::Binding::size() / 2) << "most functions are resolved";
#ifndef _WIN32
    EXPECT_TRUE(unresolved.empty()) << unresolved.size() << " unresolved, the first " << unresolved.front();
#endif
}

} // namespace
