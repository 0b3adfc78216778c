/*
 * A back end for systems without zero-configuration support. announce, beginBrowsing and browse
 * return notSupported. The other operations do nothing or answer false, and the inherited instance
 * table is never filled.
 */
#include "herald/NoneHerald.h"

namespace herald::none
{
Herald::Herald (const std::string& serviceType) : Impl (serviceType) {}
Herald::~Herald() = default;

std::string Herald::getClassName() const { return "none"; }

herald::Herald::Result Herald::announce (unsigned short, const std::string&) { return herald::Result::notSupported; }
void Herald::withdraw() {}
bool Herald::isAnnounced() const { return false; }

herald::Herald::Result Herald::beginBrowsing (herald::Herald::Interface) { return herald::Result::notSupported; }
herald::Herald::Result Herald::browse (int) { return herald::Result::notSupported; }
void Herald::endBrowsing() {}
bool Herald::isBrowsing() const { return false; }

void Herald::_updateRecord() {}
}
