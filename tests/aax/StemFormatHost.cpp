/*
 * Hands out stem-format feature information only when asked for that feature and only if it was
 * built with answers. Everything it makes reports to its one mutable ledger.
 */
#include "StemFormatHost.h"

#include "StemFormatFeatureInfo.h"

namespace quorvel::test
{
StemFormatHost::StemFormatHost (StemFormatAnswers answersToGive)
    : answers (std::move (answersToGive))
{
}

std::unique_ptr<const AAX_IFeatureInfo> StemFormatHost::AcquireFeatureProperties (const AAX_Feature_UID& feature) const
{
    if (feature != AAXATTR_ClientFeature_StemFormat || ! answers.has_value())
        return nullptr;

    return std::make_unique<StemFormatFeatureInfo> (*answers, hostLedger);
}
} // namespace quorvel::test
