/*
 * Drives the bundle through a host's whole sequence in one test: registration, creating an
 * instance, two audio blocks, a chunk round trip, the view, release and unload. After registration
 * and again after release, the process's thread set must settle back to what it was before, and
 * after dlclose the bundle must no longer be mapped. The inner scope makes sure every object of
 * the plug-in is destroyed before the final checks.
 */
#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "AAX_IEffectGUI.h"
#include "AAX_IEffectParameters.h"
#include "HostAlgorithmContext.h"
#include "ProcessThreads.h"
#include "RecordingCollection.h"
#include "StereoBlock.h"

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using namespace quorvel::test;

const std::string bundlePath { QUORVEL_AAX_BUNDLE_PATH };

// The framework lets its threads finish on their own once told to stop, so a thread may
// still be leaving for a moment after the call that stopped it has returned.
bool threadsSettleTo (const std::set<std::string>& expected)
{
    // Polls every 5 ms for at most two seconds, and returns false if the set still differs at the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

    while (threadsOfThisProcess() != expected)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

// The whole life of the bundle in a host: scan, one instance through its creation
// procedure, audio, saved state, the view, release, unload.
TEST (AAXBundleLifecycle, LeavesNoThreadOfThePluginBehind)
{
    const auto threadsBefore = threadsOfThisProcess();

    {
        AAXBundle bundle (bundlePath);
        RecordingCollection collection;
        ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
        EXPECT_TRUE (threadsSettleTo (threadsBefore)) << "the description left threads running";

        // at(0) throws if registration recorded no effect or no component, and the test then fails
        // instead of reading out of range.
        const auto& effect = *collection.effects.at (0).effect;
        const auto& component = *effect.components.at (0);

        std::unique_ptr<AAX_IEffectParameters> instance (
            effect.procedure<AAX_CreateEffectParametersProc> (AAX_eProcPtrID_Create_EffectParameters)());
        ASSERT_NE (instance, nullptr);

        // Prepared for 44100 Hz and blocks of up to 256 samples, the size the blocks below use.
        ASSERT_EQ (instance->Prepare (44100.0, 256), AAX_SUCCESS);
        HostAlgorithmContext context (component);
        ASSERT_EQ (context.attach (*instance), AAX_SUCCESS);

        for (bool bypassed : { false, true })
        {
            StereoBlock audio (256, bypassed ? 7 : 8, false);
            context.setBypass (bypassed);
            context.setBlock (audio.inputs(), audio.outputs(), audio.numSamples());
            // The algorithm takes a range of context pointers; one instance gives the range
            // [contexts, contexts + 1).
            void* const contexts[] { context.context() };
            component.algorithm (contexts, contexts + 1);
            // The outputs must equal the original inputs whether or not the block is bypassed.
            EXPECT_TRUE (audio.outputsMatchOriginalInputs()) << "bypassed " << bypassed;
        }

        uint32_t size = 0;
        // The size is asked for first, then a buffer of that size is filled, and the same chunk is
        // set back on the instance.
        ASSERT_EQ (instance->GetChunkSize (0x6A756365, &size), AAX_SUCCESS);
        std::vector<uint8_t> chunk (size);
        ASSERT_EQ (instance->GetChunk (0x6A756365, chunk.data(), &size), AAX_SUCCESS);
        ASSERT_EQ (instance->SetChunk (0x6A756365, chunk.data(), size), AAX_SUCCESS);

        {
            // Kept in its own scope, so the view is destroyed before the instance it was
            // initialised with.
            std::unique_ptr<AAX_IEffectGUI> view (effect.procedure<AAX_CreateEffectGUIProc> (AAX_eProcPtrID_Create_EffectGUI)());
            ASSERT_EQ (view->Initialize (instance.get()), AAX_SUCCESS);
            ASSERT_EQ (view->CreateViewContents(), AAX_SUCCESS);
        }

        // The instance is released before canUnloadNow and the thread check, which both expect
        // nothing of it to remain.
        instance.reset();
        EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS);
        EXPECT_TRUE (threadsSettleTo (threadsBefore)) << "the released instance left threads running";
        // Closed explicitly so that dlclose's result can be checked; the destructor's close then
        // does nothing.
        EXPECT_EQ (bundle.close(), 0);
    }

    // Checked after the bundle object has left scope.
    EXPECT_EQ (threadsOfThisProcess(), threadsBefore);
    EXPECT_FALSE (AAXBundle::isLoaded (bundlePath)) << "something keeps the bundle mapped after dlclose";
}
} // namespace
