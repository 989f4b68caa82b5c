// Whole smart renders of the effect through the simulated host at 1920x1080, against a floor measured in
// the same process: one upload, one pass-through draw into a float target and one read-back.
//
//   tarnvell_bench                                   every benchmark
//   tarnvell_bench --benchmark_filter=Render/        only the effect's renders
//   tarnvell_bench --benchmark_filter=Memory         resident memory and live contexts over 500 renders
//   tarnvell_bench --fixed_mmap_threshold ...        a fixed 1 MiB mmap threshold (see below)
//
// Counters: ms_per_frame (wall time a frame), x_floor (that time over the floor's at the same depth).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/floor_context.h"
#include "bench/floor_pass.h"
#include "bench/process_memory.h"
#include "platform/win32_testing.h"
#include "render/render_job.h"
#include "render/render_options.h"
#include "render/test_pattern.h"
#include "testhost/host.h"

namespace {

using Clock = std::chrono::steady_clock;
using render_cli::HostDepth;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMemoryRenders = 500;

bool gAnyFailure = false;

// Every frame frees and allocates blocks of frame size (the driver's textures above all). The run keeps
// the C library's adaptive mmap threshold, as a host would: those blocks then come from the heap and are
// reused frame after frame. --fixed_mmap_threshold hands each of them back to the system instead, so that
// every frame pays for fresh, zeroed pages (slower, same resident memory once the run holds steady).
bool gFixedMmapThreshold = false;

void Fail(benchmark::State& state, const std::string& message) {
    gAnyFailure = true;
    state.SkipWithError(message.c_str());
}

HostDepth DepthOf(int64_t bits) {
    return bits == 8 ? HostDepth::k8 : bits == 16 ? HostDepth::k16 : HostDepth::kFloat;
}

testhost::PixelDepth PixelDepthOf(HostDepth depth) {
    return depth == HostDepth::k8    ? testhost::PixelDepth::k8
           : depth == HostDepth::k16 ? testhost::PixelDepth::k16
                                     : testhost::PixelDepth::kFloat;
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The effect loaded once for the whole run (the simulated host allows one host a process), started as a
// host starts it, with a 1920x1080 input and output world for each depth.
class BenchEffect {
  public:
    static BenchEffect& Get() {
        if (!instance_) {
            instance_.reset(new BenchEffect());
        }
        return *instance_;
    }

    // Global set-down and unloading; prints what the host found wrong. False when anything was.
    static bool Shutdown() {
        if (!instance_) {
            return true;
        }
        bool clean = true;
        const hostapi::HostError code = instance_->host_.GlobalSetdown();
        if (code != hostapi::kErrNone) {
            std::fprintf(stderr, "tarnvell_bench: global set-down returned error %d\n", code);
            clean = false;
        }
        for (const std::string& problem : instance_->host_.CheckIntegrity()) {
            std::fprintf(stderr, "tarnvell_bench: host found: %s\n", problem.c_str());
            clean = false;
        }
        instance_.reset();
        return clean;
    }

    void SetBlur(double blur) {
        render_cli::RenderOptions options;
        options.blur = blur;
        options.unmult = true;
        render_cli::ApplyParameterValues(host_, options);
    }

    // Smart pre-render and smart render of one frame; the first error code, 0 when both succeed.
    hostapi::HostError RenderFrame(HostDepth depth) {
        Worlds& worlds = WorldsFor(depth);
        testhost::PreRenderCall preRender;
        preRender.request.rect = {0, 0, kWidth, kHeight};
        preRender.bitDepth = testhost::BitDepthOf(PixelDepthOf(depth));
        preRender.layerResult.resultRect = {0, 0, kWidth, kHeight};
        preRender.layerResult.maxResultRect = {0, 0, kWidth, kHeight};
        hostapi::HostError code = host_.SmartPreRender(preRender);
        if (code == hostapi::kErrNone) {
            testhost::RenderCall render{worlds.input.get(), worlds.output.get()};
            code = host_.SmartRender(render);
        }
        host_.ClearCalls(); // the host's call log would otherwise grow with every frame
        return code;
    }

  private:
    // The host's own check that the input stays untouched reads the whole input twice a frame; it is
    // the host's time, not the effect's (the tests keep it on).
    static testhost::HostOptions BenchHostOptions() {
        testhost::HostOptions options;
        options.checkInputUnchanged = false;
        return options;
    }

    struct Worlds {
        std::unique_ptr<testhost::GuardedWorld> input;
        std::unique_ptr<testhost::GuardedWorld> output;
    };

    BenchEffect() : host_(TARNVELL_PLUGIN_PATH, BenchHostOptions()) {
        render_cli::StartEffect(host_);
        SetBlur(0.0);
    }

    Worlds& WorldsFor(HostDepth depth) {
        Worlds& worlds = worlds_[depth];
        if (!worlds.input) {
            const render_cli::PackedHostPixels pattern =
                render_cli::PngToHostPixels(render_cli::MakeTestPattern(kWidth, kHeight), depth);
            worlds.input = std::make_unique<testhost::GuardedWorld>(kWidth, kHeight, PixelDepthOf(depth));
            hostapi::HostWorld& record = *worlds.input->Record();
            const size_t rowLength = static_cast<size_t>(kWidth) * render_cli::HostPixelSize(depth);
            for (int y = 0; y < kHeight; ++y) {
                std::memcpy(static_cast<uint8_t*>(record.pixels) + static_cast<size_t>(y) * record.rowBytes,
                            pattern.bytes.data() + y * rowLength, rowLength);
            }
            worlds.output = std::make_unique<testhost::GuardedWorld>(kWidth, kHeight, PixelDepthOf(depth));
        }
        return worlds;
    }

    static std::unique_ptr<BenchEffect> instance_;
    testhost::Host host_;
    std::map<HostDepth, Worlds> worlds_;
};

std::unique_ptr<BenchEffect> BenchEffect::instance_;

// The floor's context and the floor's time a frame at each depth, as last measured in this run.
std::unique_ptr<tarnvell_bench::FloorGLContext> gFloorContext;
std::map<HostDepth, double> gFloorSeconds;

tarnvell_bench::FloorGLContext& FloorContext() {
    if (!gFloorContext) {
        gFloorContext = std::make_unique<tarnvell_bench::FloorGLContext>();
    }
    return *gFloorContext;
}

// For a render benchmark run without the floor's (a filter): a short measurement of its own.
double FloorSeconds(HostDepth depth) {
    const auto known = gFloorSeconds.find(depth);
    if (known != gFloorSeconds.end()) {
        return known->second;
    }
    tarnvell_bench::CurrentFloorContext current(FloorContext());
    tarnvell_bench::FloorPass pass(kWidth, kHeight, depth);
    pass.RunOnce();
    constexpr int kRuns = 10;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        pass.RunOnce();
    }
    return gFloorSeconds[depth] = Seconds(Clock::now() - start) / kRuns;
}

void SetFrameCounters(benchmark::State& state, double seconds, double floorSeconds) {
    const double perFrame = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0.0;
    state.counters["ms_per_frame"] = perFrame * 1000.0;
    state.counters["x_floor"] = floorSeconds > 0.0 ? perFrame / floorSeconds : 0.0;
}

void BM_Floor(benchmark::State& state) {
    const HostDepth depth = DepthOf(state.range(0));
    double seconds = 0.0;
    try {
        tarnvell_bench::CurrentFloorContext current(FloorContext());
        tarnvell_bench::FloorPass pass(kWidth, kHeight, depth);
        pass.RunOnce(); // the first draw compiles the driver's code for it
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            const bool clean = pass.RunOnce();
            seconds += Seconds(Clock::now() - start);
            if (!clean) {
                Fail(state, "OpenGL reported an error in the floor pass");
                break;
            }
        }
    } catch (const std::exception& error) {
        Fail(state, error.what());
        return;
    }
    if (state.iterations() > 0) {
        gFloorSeconds[depth] = seconds / static_cast<double>(state.iterations());
    }
    SetFrameCounters(state, seconds, gFloorSeconds[depth]);
}

void BM_Render(benchmark::State& state) {
    const HostDepth depth = DepthOf(state.range(0));
    double seconds = 0.0;
    double floorSeconds = 0.0;
    try {
        floorSeconds = FloorSeconds(depth);
        BenchEffect& effect = BenchEffect::Get();
        effect.SetBlur(static_cast<double>(state.range(1)));
        // The first render on a thread starts its context and builds the programs.
        if (const hostapi::HostError code = effect.RenderFrame(depth)) {
            Fail(state, "the effect returned error " + std::to_string(code));
            return;
        }
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            const hostapi::HostError code = effect.RenderFrame(depth);
            seconds += Seconds(Clock::now() - start);
            if (code != hostapi::kErrNone) {
                Fail(state, "the effect returned error " + std::to_string(code));
                break;
            }
        }
    } catch (const std::exception& error) {
        Fail(state, error.what());
        return;
    }
    SetFrameCounters(state, seconds, floorSeconds);
}

// Resident memory and the platform's live windows and contexts across 500 renders: after the first
// renders the effect should hold steady, since every frame frees what it made. A run that grows by more
// than 2 GiB stops there (reported as an error with the growth a render), so that a leak cannot take the
// machine's memory. The allocator is set up as main says (see gFixedMmapThreshold).
void BM_RenderMemory(benchmark::State& state) {
    constexpr double kGrowthLimitMiB = 2048.0;
    const HostDepth depth = HostDepth::kFloat;
    state.SetLabel(gFixedMmapThreshold ? "fixed mmap threshold" : "default allocator");
    tarnvell_bench::ResidentMemory start, after100;
    PlatformLiveCounts liveBefore{}, liveAfter{};
    int rendered = 0;
    try {
        BenchEffect& effect = BenchEffect::Get();
        effect.SetBlur(10.0);
        effect.RenderFrame(depth);
        start = tarnvell_bench::ReadResidentMemory();
        liveBefore = PlatformTest_LiveCounts();
        for (auto _ : state) {
            if (const hostapi::HostError code = effect.RenderFrame(depth)) {
                Fail(state, "the effect returned error " + std::to_string(code));
                break;
            }
            ++rendered;
            if (rendered == 100) {
                after100 = tarnvell_bench::ReadResidentMemory();
            }
            const double growth = tarnvell_bench::ReadResidentMemory().currentMiB - start.currentMiB;
            if (growth > kGrowthLimitMiB) {
                Fail(state, "resident memory grew by " + std::to_string(static_cast<int>(growth)) +
                                " MiB in " + std::to_string(rendered) + " renders (" +
                                std::to_string(growth / rendered) + " MiB a render)");
                break;
            }
        }
        liveAfter = PlatformTest_LiveCounts();
    } catch (const std::exception& error) {
        Fail(state, error.what());
        return;
    }
    const tarnvell_bench::ResidentMemory end = tarnvell_bench::ReadResidentMemory();
    state.counters["rss_start_MiB"] = start.currentMiB;
    state.counters["rss_at_100_MiB"] = after100.currentMiB;
    state.counters["rss_end_MiB"] = end.currentMiB;
    state.counters["rss_growth_100_to_end_MiB"] = end.currentMiB - after100.currentMiB;
    state.counters["rss_peak_MiB"] = end.peakMiB;
    state.counters["live_contexts"] = liveAfter.contexts;
    state.counters["live_windows"] = liveAfter.windows;
    state.counters["live_dcs"] = liveAfter.deviceContexts;
    state.counters["live_change"] =
        (liveAfter.contexts - liveBefore.contexts) + (liveAfter.windows - liveBefore.windows) +
        (liveAfter.deviceContexts - liveBefore.deviceContexts) + (liveAfter.classes - liveBefore.classes);
}

BENCHMARK(BM_Floor)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)
    ->ArgNames({"depth", "blur"})
    ->ArgsProduct({{8, 16, 32}, {0, 10, 100}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMemory)->Iterations(kMemoryRenders)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--fixed_mmap_threshold") {
            gFixedMmapThreshold = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    if (gFixedMmapThreshold) {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const bool clean = BenchEffect::Shutdown();
    gFloorContext.reset();
    benchmark::Shutdown();
    return gAnyFailure || !clean ? 1 : 0;
}
