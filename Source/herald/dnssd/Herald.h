#pragma once

#include "herald/NoneHerald.h"

namespace herald::dnssd
{
/** The back end on the system's DNS-SD service. Not wired to DNS-SD yet: until it is,
    it answers like the back end without zero-configuration support. */
class Herald : public herald::none::Herald
{
public:
    using herald::none::Herald::Herald;

    std::string getClassName() const override;
};
}
