// tarnvell-render as a separate process, run as an unprivileged user under a limit on that user's
// processes and threads (RLIMIT_NPROC, what "ulimit -u" sets): only POSIX systems have the limit, and only
// root can start a program as another user. The user is an id no account and no other process has, so
// that the limit counts the renderer's threads alone. That user may be unable to enter the build tree (a
// checkout under a folder only its owner may enter) or the system's temporary folder, so it runs copies of
// what it needs from the build tree, in a scratch folder of the test's own (LimitedUserFolders).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"

extern char** environ;

namespace {

using namespace render_cli_test;

struct LimitedRun {
    int exitCode = -1; // -1: ended by a signal
    int signal = 0;
    std::string err;
};

// The folders of the other user's runs, in a scratch folder of the test: `run`, its working folder, which it
// writes, and `tools`, with copies of the renderer, the module and the stand-in's library that the module
// loads, readable and runnable by every user. The user reaches the tools from its working folder by
// relative names, so it needs to enter no folder above the scratch folder.
class LimitedUserFolders {
  public:
    LimitedUserFolders() {
        namespace fs = std::filesystem;
        fs::permissions(top_.Path(), fs::perms(0755));
        fs::create_directory(Run());
        fs::permissions(Run(), fs::perms(0777));
        fs::create_directory(top_.File("tools"));
        fs::permissions(top_.File("tools"), fs::perms(0755));
        for (const char* file :
             {TARNVELL_RENDER_PATH, TARNVELL_PLUGIN_PATH, TARNVELL_PLATFORM_LIBRARY_PATH}) {
            const std::string copy = top_.File(Tool(file));
            fs::copy_file(file, copy);
            fs::permissions(copy, fs::perms(0755));
        }
#if defined(__SANITIZE_THREAD__)
        // The renderer reads the suppressions from the checkout, which the user may not enter.
        fs::copy_file(kThreadSuppressions, top_.File(Tool(kThreadSuppressions)));
        fs::permissions(top_.File(Tool(kThreadSuppressions)), fs::perms(0644));
#endif
    }
    std::string Run() const {
        return top_.File("run");
    }
    std::string RunFile(const std::string& name) const {
        return Run() + "/" + name;
    }
    std::set<std::string> RunEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Run())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // Beside the working folder: the user's standard error.
    std::string ErrorLog() const {
        return top_.File("stderr.txt");
    }

    // The copy of a build file, as named from the working folder.
    static std::string FromRun(const char* buildFile) {
        return "../" + Tool(buildFile);
    }
    // Where the loader finds the copy of the stand-in's library for the module, ahead of the build tree's
    // that the module's run path names.
    static std::string LibraryPathFromRun() {
        return "../tools";
    }

#if defined(__SANITIZE_THREAD__)
    static constexpr const char* kThreadSuppressions = TARNVELL_SOURCE_DIR "/tests/sanitizers/tsan.supp";
#endif

  private:
    static std::string Tool(const char* buildFile) {
        return "tools/" + std::filesystem::path(buildFile).filename().string();
    }
    ScratchDir top_;
};

// Runs the renderer copy in the working folder as the user, with at most `limit` processes and threads for
// that user. llvmpipe starts two threads of its own instead of one per processor, so that the threads run
// out at the same limits on every machine.
LimitedRun RunAsUserWithThreadLimit(const LimitedUserFolders& folders, uid_t user, rlim_t limit,
                                    const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {LimitedUserFolders::FromRun(TARNVELL_RENDER_PATH), "--plugin",
                                      LimitedUserFolders::FromRun(TARNVELL_PLUGIN_PATH)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The user cannot write the build tree's shader cache either: it goes without one.
    std::vector<std::string> settings = {"LP_NUM_THREADS=2",
                                         "LD_LIBRARY_PATH=" + LimitedUserFolders::LibraryPathFromRun(),
                                         "MESA_SHADER_CACHE_DISABLE=true"};
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer's check at exit runs on a thread of its own, which the limit refuses as well.
    settings.push_back("LSAN_OPTIONS=detect_leaks=0");
#endif
#if defined(__SANITIZE_THREAD__)
    settings.push_back("TSAN_OPTIONS=print_suppressions=0:halt_on_error=1:suppressions=" +
                       LimitedUserFolders::FromRun(LimitedUserFolders::kThreadSuppressions));
#endif
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        bool replaced = false;
        for (const std::string& setting : settings) {
            replaced = replaced || std::strncmp(*variable, setting.c_str(), setting.find('=') + 1) == 0;
        }
        if (!replaced) {
            envp.push_back(*variable);
        }
    }
    for (std::string& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    const std::string errPath = folders.ErrorLog();
    const std::string runPath = folders.Run();

    // Only calls that are safe between fork and exec in a process with threads.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit threads{limit, limit};
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (err >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0 &&
            chdir(runPath.c_str()) == 0 && setgroups(0, nullptr) == 0 && setgid(user) == 0 &&
            setuid(user) == 0 && setrlimit(RLIMIT_NPROC, &threads) == 0) {
            execve(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }
    LimitedRun run;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "cannot run the renderer: " << std::strerror(errno);
        return run;
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.err = ReadText(errPath);
    unlink(errPath.c_str());
    return run;
}

// Whether a child process can take on the user id (a user namespace may map only some ids).
bool CanBecome(uid_t user) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With eight render threads asked for, the limits run from no thread at all to enough for every thread
// the render, the host and OpenGL start. In that band, each start that fails has to end the run cleanly:
// the render threads that did start are joined, the temporary file goes, one line says why and the exit
// code is 1; a host whose iterate threads cannot start renders on fewer.
TEST(RenderCliThreadLimit, EveryLimitOnThreadsGivesThePictureOrOneLineAndExitOne) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run the renderer as another user";
    }
    // Far above the ids of accounts, and one for each test process.
    const auto user = static_cast<uid_t>(1'900'000'000 + getpid() % 1'000'000);
    if (!CanBecome(user)) {
        GTEST_SKIP() << "this system cannot switch to the unused user id " << user;
    }
    const LimitedUserFolders folders;
    render_cli::WritePng(folders.RunFile("in.png"), RampPicture(48, 32));
    const std::vector<std::string> arguments = {"--threads", "8", "--frames", "8", "in.png", "out.png"};

    int rendered = 0;
    for (rlim_t limit = 1; limit <= 24; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " processes and threads");
        const LimitedRun run = RunAsUserWithThreadLimit(folders, user, limit, arguments);
        ASSERT_EQ(run.signal, 0) << "ended by " << strsignal(run.signal) << "\n" << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        RunResult result;
        result.err = run.err;
        const std::vector<std::string> own = result.OwnErrorLines();
        ASSERT_EQ(own.size(), 1u) << run.err;
        if (run.exitCode == 0) {
            ++rendered;
            EXPECT_EQ(own[0].rfind("tarnvell-render: wrote out.png ", 0), 0u) << own[0];
            EXPECT_EQ(folders.RunEntries(), (std::set<std::string>{"in.png", "out.png"}));
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            const bool threadOrEffect =
                own[0].rfind("tarnvell-render: cannot start render thread ", 0) == 0 ||
                own[0].rfind("tarnvell-render: the effect returned ", 0) == 0;
            EXPECT_TRUE(threadOrEffect) << own[0];
            EXPECT_EQ(folders.RunEntries(), std::set<std::string>{"in.png"})
                << "no output and no temporary file";
        }
        if (limit == 1) {
            // The process itself is the one process the user may have.
            EXPECT_EQ(own[0],
                      "tarnvell-render: cannot start render thread 2 of 8: Resource temporarily unavailable");
        }
        unlink(folders.RunFile("out.png").c_str());
    }
    EXPECT_GT(rendered, 0) << "the highest limits leave enough threads";
}

} // namespace
