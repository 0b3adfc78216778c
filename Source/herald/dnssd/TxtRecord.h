#pragma once

#include <dns_sd.h>

#include <cstdint>
#include <map>
#include <string>

namespace herald::dnssd
{
/** A TXT record built from key/value entries, freed with the object. */
class TxtRecord
{
public:
    explicit TxtRecord (const std::map<std::string, std::string>& entries);
    ~TxtRecord();

    TxtRecord (const TxtRecord&) = delete;
    TxtRecord& operator= (const TxtRecord&) = delete;

    uint16_t length() const;
    const void* bytes() const;

    /** How many bytes of a value fit into one TXT item beside its key and "=". */
    static size_t valueRoom (const std::string& key);

private:
    TXTRecordRef record;
};
}
