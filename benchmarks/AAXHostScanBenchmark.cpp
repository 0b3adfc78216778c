#include <benchmark/benchmark.h>

#include "AAXBundle.h"
#include "AAX_IEffectParameters.h"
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

// The same while an instance exists, which keeps the framework's GUI support (and with it
// the desktop and display set-up) alive between scans: what remains is mostly the
// processor's own construction and destruction.
void hostScanWhileAnInstanceExists (benchmark::State& state)
{
    AAXBundle bundle (bundlePath);
    AAX_CProcPtr create = nullptr;

    if (bundle.getClassFactory (AAX_eProcPtrID_Create_EffectParameters, &create) != AAX_SUCCESS)
        state.SkipWithError ("no creation procedure");

    const std::unique_ptr<AAX_IEffectParameters> instance (reinterpret_cast<AAX_CreateEffectParametersProc> (create)());

    for (auto _ : state)
        describe (bundle, state);
}
BENCHMARK (hostScanWhileAnInstanceExists)->Unit (benchmark::kMillisecond);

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
