/*
 * A facade over exactly one back end, chosen once when the Herald is built. Every operation is
 * forwarded to that back end's Impl. The instance table and the listener set live in the Impl,
 * where the back end fills them and the facade reads them. Results can be turned into text through
 * a fixed table of codes.
 */
#include "herald/Herald.h"

#include "herald/NoneHerald.h"
#include "herald/TestHerald.h"
#include "herald/dnssd/Herald.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

namespace herald
{
const std::string TEST_DRIVER = "_herald._test";

namespace
{
// Lets get() return a reference that outlives the call when nothing is found.
const std::string _empty;

// Each listed code has fixed text. Any code not listed, negative or zero, falls through to the
// generic "result".
const char* messageFor (int32_t code)
{
    switch (code)
    {
        case Result::success: return "success";
        case Result::pending: return "operation pending";
        case Result::notSupported: return "Herald compiled without ZeroConf support";
        case Result::pollError: return "Error polling for events";
        case -65537: return "unknown error";
        case -65538: return "name not found";
        case -65539: return "out of memory";
        case -65540: return "bad parameter";
        case -65541: return "bad reference";
        case -65542: return "bad state";
        case -65543: return "bad flags";
        case -65544: return "unsupported";
        case -65545: return "not initialized";
        case -65547: return "already registered";
        case -65548: return "name conflict";
        case -65549: return "invalid value";
        case -65550: return "firewall";
        case -65551: return "client library incompatible with daemon";
        case -65552: return "bad interface index";
        case -65553: return "refused";
        case -65554: return "no such record";
        case -65555: return "no authentication";
        case -65556: return "no such key";
        case -65557: return "NAT traversal";
        case -65558: return "double NAT";
        case -65559: return "bad time";
        default: return "result";
    }
}
}

//==============================================================================
Herald::Result::~Result() = default;

std::string Herald::Result::getString() const
{
    // Positive codes are system error numbers and are described by strerror. Zero and negative
    // codes go to the table, so -1 gives "operation pending".
    if (code > 0)
        return std::strerror (code);

    return messageFor (code);
}

//==============================================================================
Herald::Impl::Impl (const std::string& serviceType) : name (serviceType) {}

Herald::Impl::~Impl() = default;

//==============================================================================
Herald::Herald (const std::string& name)
    : impl (chooseBackEnd (name, [] (const std::string& type) { return std::make_unique<dnssd::Herald> (type); }))
{
}

Herald::~Herald() = default;

std::unique_ptr<Herald::Impl> Herald::chooseBackEnd (const std::string& name, const BackEndFactory& startZeroConf)
{
    // The test back end is made without calling the factory, so no zero-configuration service is
    // contacted.
    if (name == TEST_DRIVER)
        return std::make_unique<test::Herald> (TEST_DRIVER);

    try
    {
        return startZeroConf (name);
    }
    catch (const std::runtime_error& e)
    {
        // Only std::runtime_error is caught here. Any other exception from the factory leaves the
        // constructor.
        std::cerr << "Error starting Herald client: " << e.what() << std::endl;
    }

    // Reached only after a caught failure. The Herald then still has a back end, which answers
    // notSupported.
    return std::make_unique<none::Herald> (name);
}

Herald::Result Herald::beginBrowsing (Interface interface) { return impl->beginBrowsing (interface); }
Herald::Result Herald::browse (int timeout) { return impl->browse (timeout); }

// The listeners form a set, so adding the same listener twice keeps one entry.
void Herald::addListener (Listener* listener) { impl->listeners.insert (listener); }

// A copy in the map's key order, that is, ascending instance name. A later browse() therefore
// leaves it intact.
std::vector<std::string> Herald::instanceNames() const
{
    std::vector<std::string> names;
    names.reserve (impl->instances.size());

    for (const auto& instance : impl->instances)
        names.push_back (instance.first);

    return names;
}

// Two lookups, first the instance and then the key. Either one missing yields the shared empty
// text, never an exception.
const std::string& Herald::get (const std::string& instance, const std::string& key) const
{
    const auto entries = impl->instances.find (instance);
    if (entries == impl->instances.end())
        return _empty;

    const auto entry = entries->second.find (key);
    if (entry == entries->second.end())
        return _empty;

    return entry->second;
}

std::string Herald::getClassName() const { return impl->getClassName(); }
Herald::Result Herald::announce (unsigned short port, const std::string& instance) { return impl->announce (port, instance); }
void Herald::withdraw() { impl->withdraw(); }
bool Herald::isAnnounced() const { return impl->isAnnounced(); }
void Herald::endBrowsing() { impl->endBrowsing(); }
bool Herald::isBrowsing() const { return impl->isBrowsing(); }
}
