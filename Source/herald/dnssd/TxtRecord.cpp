#include "herald/dnssd/TxtRecord.h"

#include <algorithm>

namespace herald::dnssd
{
namespace
{
// One TXT item holds at most 255 bytes: key, "=" and value together.
constexpr size_t maxItemLength = 255;
}

TxtRecord::TxtRecord (const std::map<std::string, std::string>& entries)
{
    TXTRecordCreate (&record, 0, nullptr);

    // A value too long for its item is cut rather than dropped. An entry that DNS-SD
    // refuses (a key it does not accept) is left out; the rest are still published.
    for (const auto& entry : entries)
    {
        const auto size = std::min (entry.second.size(), valueRoom (entry.first));
        TXTRecordSetValue (&record, entry.first.c_str(), static_cast<uint8_t> (size), entry.second.data());
    }
}

TxtRecord::~TxtRecord() { TXTRecordDeallocate (&record); }

uint16_t TxtRecord::length() const { return TXTRecordGetLength (&record); }
const void* TxtRecord::bytes() const { return TXTRecordGetBytesPtr (&record); }

size_t TxtRecord::valueRoom (const std::string& key)
{
    return key.size() + 1 >= maxItemLength ? 0 : maxItemLength - key.size() - 1;
}
}
