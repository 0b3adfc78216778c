/*
 * Counts live holders in one process-wide atomic counter; the bundle is in use while the count is
 * above zero.
 */
#include "BundleReference.h"

#include <atomic>

namespace AAXClasses
{
namespace
{
std::atomic<int> referenceCount { 0 };
}

BundleReference::BundleReference() noexcept { ++referenceCount; }
BundleReference::~BundleReference() { --referenceCount; }

bool BundleReference::isBundleInUse() noexcept { return referenceCount.load() > 0; }
} // namespace AAXClasses
