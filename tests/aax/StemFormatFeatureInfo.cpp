/*
 * Feature information that answers from its own copy of the host's answers and counts itself on
 * the host's ledger for as long as it lives. The property maps it hands out report to the same
 * ledger.
 */
#include "StemFormatFeatureInfo.h"

namespace quorvel::test
{
StemFormatFeatureInfo::StemFormatFeatureInfo (const StemFormatAnswers& answersToGive, HostLedger& hostLedger)
    : answers (answersToGive), ledger (hostLedger)
{
    ++ledger.unreleasedObjects;
}

StemFormatFeatureInfo::~StemFormatFeatureInfo()
{
    --ledger.unreleasedObjects;
}

AAX_Result StemFormatFeatureInfo::SupportLevel (int32_t& level) const
{
    level = answers.supportLevel;
    return answers.supportLevelResult;
}

std::unique_ptr<const AAX_IPropertyMap> StemFormatFeatureInfo::AcquireProperties() const
{
    // With hasPropertyMap false, the information reports no properties and returns null.
    if (! answers.hasPropertyMap)
        return nullptr;

    return std::make_unique<RecordingPropertyMap> (answers.entries, &ledger);
}
} // namespace quorvel::test
