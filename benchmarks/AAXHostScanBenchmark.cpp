#include <benchmark/benchmark.h>

#include "AAXBundle.h"
#include "RecordingCollection.h"

#include <memory>

namespace
{
using quorvel::test::AAXBundle;
using quorvel::test::RecordingCollection;

const char* const bundlePath = QUORVEL_AAX_BUNDLE_PATH;

void describe (AAXBundle& bundle, benchmark::State& state)
{
    RecordingCollection collection;

    if (bundle.registerPlugin (&collection, nullptr) != AAX_SUCCESS || collection.effects.size() != 1)
        state.SkipWithError ("the bundle did not describe its effect");

    benchmark::DoNotOptimize (collection.effects.data());
}

// What a host pays to ask a loaded bundle for its descriptions: one processor built and
// torn down, the framework's GUI support started and stopped around it.
void hostScanOfLoadedBundle (benchmark::State& state)
{
    AAXBundle bundle (bundlePath);

    for (auto _ : state)
        describe (bundle, state);
}
BENCHMARK (hostScanOfLoadedBundle)->Unit (benchmark::kMillisecond);

// The same with loading and unloading the bundle around each scan, as a host's first
// scan of a plug-in folder does.
void hostScanWithLoadAndUnload (benchmark::State& state)
{
    for (auto _ : state)
    {
        AAXBundle bundle (bundlePath);
        describe (bundle, state);
    }
}
BENCHMARK (hostScanWithLoadAndUnload)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
