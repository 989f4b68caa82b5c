// Requests to stop held while the outputs are put in place, as POSIX signals: a child process holds them,
// is sent one, and must go on to the end of the hold and then end by that signal, its watched file gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "render/interrupt_cleanup.h"
#include "scratch_dir.h"

namespace {

using render_cli_test::ScratchDir;

TEST(StopRequestsHeld, ASignalWhileHeldTakesEffectWhenTheHoldEnds) {
    ScratchDir dir;
    const std::string watched = dir.File("watched.tmp");
    const std::string reached = dir.File("reached");
    std::ofstream(watched) << "unfinished";
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        {
            const render_cli::RemovedOnInterrupt removed(watched);
            const render_cli::StopRequestsHeld held;
            kill(getpid(), SIGTERM);
            std::ofstream(reached) << "the hold went on";
        }
        std::ofstream(reached, std::ios::app) << ", and past it";
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(render_cli_test::ReadText(reached), "the hold went on");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"reached"}) << "the watched file went when it ended";
}

} // namespace
