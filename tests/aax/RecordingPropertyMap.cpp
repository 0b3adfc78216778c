/*
 * Keeps entries in the order they were added. When given a HostLedger, the map counts itself as
 * unreleased for as long as it lives and logs every id looked up, so a test can check both what
 * the plug-in asked for and that it released the map.
 */
#include "RecordingPropertyMap.h"

#include <algorithm>

namespace quorvel::test
{
RecordingPropertyMap::RecordingPropertyMap (std::vector<Entry> entries, HostLedger* ledgerToUse)
    : recorded (std::move (entries)), ledger (ledgerToUse)
{
    if (ledger != nullptr)
        ++ledger->unreleasedObjects;
}

RecordingPropertyMap::~RecordingPropertyMap()
{
    if (ledger != nullptr)
        --ledger->unreleasedObjects;
}

bool RecordingPropertyMap::GetProperty (AAX_CPropertyID id, AAX_CPropertyValue* value) const
{
    if (ledger != nullptr)
        ledger->lookups.push_back (id);

    // The first entry with the id wins, so a duplicate added later is never returned.
    const auto found = std::find_if (recorded.begin(), recorded.end(), [id] (const Entry& e) { return e.first == id; });

    if (found == recorded.end())
        return false;

    *value = found->second;
    return true;
}

void RecordingPropertyMap::AddProperty (AAX_CPropertyID id, AAX_CPropertyValue value)
{
    recorded.emplace_back (id, value);
}
} // namespace quorvel::test
