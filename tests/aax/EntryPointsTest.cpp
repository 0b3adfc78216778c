/*
 * Loads the bundle from a build-configured path and calls its exported entry points directly. The
 * tests check the lifecycle calls, the reported interface version and the class factory. The
 * factory test first has the bundle describe itself to a RecordingCollection. It then compares
 * what the factory hands out for each procedure id with the procedures the effect registered,
 * including the out-of-range and null-pointer cases.
 */
#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "RecordingCollection.h"

namespace
{
using namespace quorvel::test;

class AAXEntryPoints : public testing::Test
{
protected:
    // Each test constructs a new fixture, and with it a new AAXBundle.
    AAXBundle bundle { QUORVEL_AAX_BUNDLE_PATH };
};

TEST_F (AAXEntryPoints, StartupShutdownAndComponentRegistrationHaveNothingToDo)
{
    EXPECT_EQ (bundle.startup(), AAX_SUCCESS);
    EXPECT_EQ (bundle.registerComponent(), AAX_SUCCESS);
    EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS);
    EXPECT_EQ (bundle.shutdown(), AAX_SUCCESS);
}

TEST_F (AAXEntryPoints, ReportInterfaceVersion2_4)
{
    uint64_t version = 0;
    ASSERT_EQ (bundle.getSDKVersion (&version), AAX_SUCCESS);
    EXPECT_EQ (version, 0x0000000200000004u);
    EXPECT_EQ (bundle.getSDKVersion (nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST_F (AAXEntryPoints, ClassFactoryHandsOutTheRegisteredCreationProcedures)
{
    RecordingCollection collection;
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
    const auto& effect = *collection.effects.at (0).effect;

    // Ids 0 and 1 must both succeed; 2 below is the first id expected to be rejected.
    for (AAX_CProcPtrID id : { 0, 1 })
    {
        AAX_CProcPtr procedure = nullptr;
        ASSERT_EQ (bundle.getClassFactory (id, &procedure), AAX_SUCCESS) << "id " << id;
        EXPECT_EQ (procedure, effect.procedure<AAX_CProcPtr> (id)) << "id " << id;
    }

    AAX_CProcPtr procedure = nullptr;
    EXPECT_EQ (bundle.getClassFactory (2, &procedure), AAX_ERROR_INVALID_ARGUMENT);
    // A rejected id must leave the out-parameter as it was, still nullptr.
    EXPECT_EQ (procedure, nullptr);
    EXPECT_EQ (bundle.getClassFactory (0, nullptr), AAX_ERROR_NULL_OBJECT);
}
} // namespace
