#pragma once

#include "AAX_IPropertyMap.h"

#include <utility>
#include <vector>

namespace quorvel::test
{
/** What the host keeps about the objects it hands out for the plug-in to own: which ids
    the plug-in looked up in them, and how many of them the plug-in has not released. */
struct HostLedger
{
    std::vector<AAX_CPropertyID> lookups;
    int unreleasedObjects = 0;
};

/** A property map that keeps its entries in the order they were added. */
class RecordingPropertyMap : public AAX_IPropertyMap
{
public:
    using Entry = std::pair<AAX_CPropertyID, AAX_CPropertyValue>;

    /** A map handed to the plug-in to own reports its lookups and its release to the ledger. */
    explicit RecordingPropertyMap (std::vector<Entry> entries = {}, HostLedger* ledger = nullptr);
    ~RecordingPropertyMap() override;

    bool GetProperty (AAX_CPropertyID id, AAX_CPropertyValue* value) const override;
    void AddProperty (AAX_CPropertyID id, AAX_CPropertyValue value) override;

    const std::vector<Entry>& entries() const noexcept { return recorded; }

private:
    std::vector<Entry> recorded;
    HostLedger* ledger;
};
} // namespace quorvel::test
