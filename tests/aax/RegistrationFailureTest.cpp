/*
 * Tests the instrumented bundle's registration entry point and its effect-parameters creation
 * procedure, with construction failures injected through functions the bundle exports. The fixture
 * finds those functions by symbol name. Their counters keep counting across registrations within
 * one test, so they rise with each scan. The parameterised cases make construction throw a
 * standard exception or something else, then check the trace line, the counts, the empty
 * collection and the release of host objects.
 */
#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "AAX_IEffectParameters.h"
#include "InstrumentedPluginFactory.h"
#include "RecordingCollection.h"
#include "RecordingTrace.h"
#include "StemFormatHost.h"

#include <memory>

namespace
{
using namespace quorvel::test;

/** The bundle built with the instrumented plug-in factory, and its controls. */
class InstrumentedBundle : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each symbol is cast to the type of its declared function. A null pointer means the
        // bundle does not export it, and the fatal assertions below stop the test before any of
        // them is called.
        setFailure = reinterpret_cast<decltype (&quorvelInstrumentedSetConstructionFailure)> (
            bundle.symbol ("quorvelInstrumentedSetConstructionFailure"));
        constructions = reinterpret_cast<decltype (&quorvelInstrumentedConstructionCount)> (
            bundle.symbol ("quorvelInstrumentedConstructionCount"));
        aaxProcessors = reinterpret_cast<decltype (&quorvelInstrumentedAAXProcessorCount)> (
            bundle.symbol ("quorvelInstrumentedAAXProcessorCount"));
        ASSERT_NE (setFailure, nullptr);
        ASSERT_NE (constructions, nullptr);
        ASSERT_NE (aaxProcessors, nullptr);
    }

    AAXBundle bundle { QUORVEL_AAX_INSTRUMENTED_BUNDLE_PATH };
    decltype (&quorvelInstrumentedSetConstructionFailure) setFailure = nullptr;
    decltype (&quorvelInstrumentedConstructionCount) constructions = nullptr;
    decltype (&quorvelInstrumentedAAXProcessorCount) aaxProcessors = nullptr;
};

TEST_F (InstrumentedBundle, EachDescriptionConstructsOneProcessorAsAnAAXInstance)
{
    // The counts add up across scans, so after scan n each counter reads n: 1 after the first and
    // 2 after the second.
    for (int scan = 1; scan <= 2; ++scan)
    {
        RecordingCollection collection;
        ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
        EXPECT_EQ (collection.effects.at (0).effect->components.size(), 1u);
        EXPECT_EQ (constructions(), scan);
        EXPECT_EQ (aaxProcessors(), scan);
    }
}

TEST_F (InstrumentedBundle, TheCreationProcedureConstructsAnAAXInstance)
{
    RecordingCollection collection;
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
    const auto create = collection.effects.at (0).effect->procedure<AAX_CreateEffectParametersProc> (AAX_eProcPtrID_Create_EffectParameters);
    ASSERT_NE (create, nullptr);

    std::unique_ptr<AAX_IEffectParameters> instance (create());
    // Registration has already built one processor, so the instance made here brings both counts
    // to 2.
    EXPECT_EQ (constructions(), 2);
    EXPECT_EQ (aaxProcessors(), 2);
}

TEST_F (InstrumentedBundle, ACollectionWithoutEffectDescriptorsConstructsNoProcessor)
{
    // Registering into a collection without effect descriptors must fail with a null-object error
    // before any processor is constructed.
    RecordingCollection collection ({ nullptr, false, true });
    EXPECT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (constructions(), 0);
}

//==============================================================================
struct ConstructionFailure
{
    const char* name;
    int failure;
    const char* traceLine;
};

// Prints a case by its name, so gtest shows that instead of the struct's raw bytes.
void PrintTo (const ConstructionFailure& c, std::ostream* os) { *os << c.name; }

class FailingConstruction : public InstrumentedBundle, public testing::WithParamInterface<ConstructionFailure>
{
};

TEST_P (FailingConstruction, FailsTheRegistrationWithATraceLine)
{
    // The failure applies to the next construction, which is the one registration makes. The host
    // is given default answers, so the ledger shows whether the feature information it hands out
    // is released on the failing path.
    setFailure (GetParam().failure);
    StemFormatHost host (StemFormatAnswers {});
    RecordingCollection collection ({ &host, true, true });
    RecordingTrace trace;

    EXPECT_EQ (bundle.registerPlugin (&collection, &trace), AAX_ERROR_UNKNOWN_EXCEPTION);
    EXPECT_EQ (trace.lines, std::vector<std::string> { GetParam().traceLine });
    EXPECT_EQ (constructions(), 1);
    EXPECT_TRUE (collection.effects.empty());
    EXPECT_FALSE (collection.manufacturerName.has_value());
    EXPECT_EQ (host.ledger().unreleasedObjects, 0) << "feature information not released";

    // Nothing of the failed attempt is left that would stand in the way of the next one.
    setFailure (quorvelConstructNormally);
    RecordingCollection again;
    EXPECT_EQ (bundle.registerPlugin (&again, &trace), AAX_SUCCESS);
    EXPECT_EQ (trace.lines.size(), 1u);
}

TEST_P (FailingConstruction, ReachesTheHostFromTheInstanceCreationProcedure)
{
    RecordingCollection collection;
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
    const auto create = collection.effects.at (0).effect->procedure<AAX_CreateEffectParametersProc> (AAX_eProcPtrID_Create_EffectParameters);
    ASSERT_NE (create, nullptr);

    // The failure is set only after registration succeeded, so only the creation procedure's
    // construction throws.
    setFailure (GetParam().failure);
    EXPECT_ANY_THROW (std::unique_ptr<AAX_IEffectParameters> instance { create() });
    EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS) << "the failed instance still holds the bundle";
}

// The name generator uses each case's name as the test's suffix.
INSTANTIATE_TEST_SUITE_P (
    InstrumentedBundle, FailingConstruction,
    testing::Values (
        ConstructionFailure { "StandardException", quorvelThrowStdException,
                              "AAXRegisterPlugin exception caught: " QUORVEL_INSTRUMENTED_FAILURE_TEXT },
        ConstructionFailure { "OtherException", quorvelThrowOtherException,
                              "AAXRegisterPlugin exception caught: unknown" }),
    [] (const testing::TestParamInfo<ConstructionFailure>& p) { return std::string (p.param.name); });
} // namespace
