#include "herald/dnssd/Herald.h"

namespace herald::dnssd
{
std::string Herald::getClassName() const { return "dnssd"; }
}
