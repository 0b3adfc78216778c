#pragma once

#include "AAX_IFeatureInfo.h"
#include "StemFormatHost.h"

namespace quorvel::test
{
/** The stem-format feature information that a StemFormatHost hands out. */
class StemFormatFeatureInfo : public AAX_IFeatureInfo
{
public:
    StemFormatFeatureInfo (const StemFormatAnswers& answers, HostLedger& ledger);
    ~StemFormatFeatureInfo() override;

    AAX_Result SupportLevel (int32_t& level) const override;
    std::unique_ptr<const AAX_IPropertyMap> AcquireProperties() const override;

private:
    const StemFormatAnswers answers;
    HostLedger& ledger;
};
} // namespace quorvel::test
