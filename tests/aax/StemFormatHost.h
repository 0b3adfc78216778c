#pragma once

#include "AAX_IDescriptionHost.h"
#include "RecordingPropertyMap.h"

#include <optional>
#include <vector>

namespace quorvel::test
{
/** What a host answers when asked which stem formats it supports. */
struct StemFormatAnswers
{
    AAX_Result supportLevelResult = AAX_SUCCESS;
    int32_t supportLevel = AAX_eSupportLevel_ByProperty;
    bool hasPropertyMap = true;
    std::vector<RecordingPropertyMap::Entry> entries;
};

/** A description host that offers stem-format feature information, or none. What it hands
    out reports its lookups and its release to the host's ledger. */
class StemFormatHost : public AAX_IDescriptionHost
{
public:
    /** A host that offers no stem-format feature information. */
    StemFormatHost() = default;
    explicit StemFormatHost (StemFormatAnswers answers);

    std::unique_ptr<const AAX_IFeatureInfo> AcquireFeatureProperties (const AAX_Feature_UID& feature) const override;

    const HostLedger& ledger() const noexcept { return hostLedger; }

private:
    std::optional<StemFormatAnswers> answers;
    mutable HostLedger hostLedger;
};
} // namespace quorvel::test
