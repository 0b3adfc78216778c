#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "DnssdTest.h"
#include "InstrumentedPluginFactory.h"
#include "ProcessThreads.h"

#include <chrono>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace quorvel::test;

const std::string bundlePath { QUORVEL_AAX_INSTRUMENTED_BUNDLE_PATH };
const std::string lookUpThread { "Host look-ups" };

class BundleUnload : public herald_tests::DnssdTest
{
};

// A host unloading the bundle, as when it closes a session, while the host of a peer that
// has vanished is being looked up in the bundle's own copy of discovery: the daemon would
// answer only after 5 s that no one answers for it.
TEST_F (BundleUnload, WaitsForNoLookUpUnderWay)
{
    AAXBundle bundle (bundlePath);
    const auto lookUp = reinterpret_cast<decltype (&quorvelInstrumentedLookUpHostName)> (
        bundle.symbol ("quorvelInstrumentedLookUpHostName"));
    ASSERT_NE (lookUp, nullptr);

    const auto ghost = herald_tests::uniqueName ("ghost-at-unload") + ".local";
    EXPECT_EQ (lookUp (ghost.c_str()), 0);
    std::this_thread::sleep_for (300ms);
    ASSERT_EQ (lookUp (ghost.c_str()), 0) << "answered: no look-up under way";
    ASSERT_EQ (threadsNamed (lookUpThread), 1u);

    EXPECT_EQ (bundle.canUnloadNow(), AAX_SUCCESS);
    const auto unloading = std::chrono::steady_clock::now();
    EXPECT_EQ (bundle.close(), 0);
    const auto unload = std::chrono::steady_clock::now() - unloading;

    EXPECT_LT (unload, 1s) << "the unload waited for the look-up";
    EXPECT_FALSE (AAXBundle::isLoaded (bundlePath));
    EXPECT_EQ (threadsNamed (lookUpThread), 0u) << "a thread of the unloaded bundle still runs";
}
} // namespace
