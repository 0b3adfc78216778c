#include "ZeroConfManager.h"

#include "ValidUtf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

namespace
{
// Names and entries come from anyone on the network.
juce::String fromUTF8 (const std::string& text)
{
    const auto valid = Zundo::validUtf8 (text);
    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
}

// A DNS-SD host target is fully qualified ("peer.local."); the name that is shown and
// looked up goes without that last dot.
juce::String withoutTrailingDot (const juce::String& hostTarget)
{
    return hostTarget.endsWithChar ('.') ? hostTarget.dropLastCharacters (1) : hostTarget;
}

// Reads text as atoi does (leading white space, a sign, then digits up to the first
// other character; 0 without digits), but a number beyond the range of int stops at
// the nearest end of the range instead of being undefined.
int leadingInteger (const std::string& text)
{
    auto c = text.begin();

    while (c != text.end() && (*c == ' ' || (*c >= '\t' && *c <= '\r')))
        ++c;

    const bool negative = c != text.end() && *c == '-';
    if (c != text.end() && (*c == '-' || *c == '+'))
        ++c;

    // Counted towards the limit of the sign's side, so that INT_MIN itself fits.
    const long long limit = negative ? -static_cast<long long> (INT_MIN) : INT_MAX;
    long long magnitude = 0;

    for (; c != text.end() && *c >= '0' && *c <= '9'; ++c)
        magnitude = std::min (limit, magnitude * 10 + (*c - '0'));

    return static_cast<int> (negative ? -magnitude : magnitude);
}

// Blocking, and IPv4 only. The reentrant form: two plug-in instances may look up at
// once (one constructed on a host thread while another polls on the message thread),
// and the plain form's shared result would hand one the other's address.
juce::String lookUpIPv4Address (const juce::String& hostName)
{
    hostent entry {};
    hostent* host = nullptr;
    int lookupError = 0;
    std::vector<char> workspace (1024);

    for (;;)
    {
        const auto failure = ::gethostbyname_r (hostName.toRawUTF8(), &entry, workspace.data(), workspace.size(),
                                                &host, &lookupError);

        if (failure != ERANGE || workspace.size() >= 1024 * 1024)
            break;

        workspace.resize (workspace.size() * 2);
    }

    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 || host->h_addr_list[0] == nullptr)
        return {};

    const auto* bytes = reinterpret_cast<const juce::uint8*> (host->h_addr_list[0]);
    return juce::IPAddress (bytes[0], bytes[1], bytes[2], bytes[3]).toString();
}
}

//==============================================================================
ZeroConfManager::ZeroConfManager (const juce::String& serviceType)
    : heraldClient (std::make_unique<herald::Herald> (serviceType.toStdString()))
{
}

ZeroConfManager::~ZeroConfManager()
{
    // No poll may start while the list and the client go; the members then go in
    // reverse order: the list before the client.
    stopTimer();
}

void ZeroConfManager::setDelegate (Delegate* newDelegate)
{
    delegate = newDelegate;
}

void ZeroConfManager::startBrowsing()
{
    heraldClient->addListener (this);
    heraldClient->beginBrowsing (herald::Herald::allInterfaces);
    heraldClient->browse (0);
    startTimer (2000);
}

void ZeroConfManager::timerCallback()
{
    heraldClient->browse (0);
}

void ZeroConfManager::instanceAdded (const std::string&)
{
    rebuildAndNotify();
}

void ZeroConfManager::instanceRemoved (const std::string&)
{
    rebuildAndNotify();
}

// Also when the rebuilt list equals the old one: the owner re-selects its destination
// on every event.
void ZeroConfManager::rebuildAndNotify()
{
    rebuildServiceList();

    if (delegate != nullptr)
        delegate->zeroConfServicesChanged();
}

//==============================================================================
void ZeroConfManager::rebuildServiceList()
{
    services.clear();

    const auto interfaceAddresses = juce::IPAddress::getAllAddresses (false);

    const auto instanceNames = heraldClient->instanceNames();

    for (const auto& instance : instanceNames)
    {
        ZeroConfService service;
        service.hostName = withoutTrailingDot (fromUTF8 (heraldClient->get (instance, "herald_host")));
        service.port = leadingInteger (heraldClient->get (instance, "herald_port"));

        // Only the first "::" separates: a display name may contain one itself.
        const auto instanceName = fromUTF8 (instance);
        service.uuid = instanceName.upToFirstOccurrenceOf ("::", false, false);
        service.name = instanceName.fromFirstOccurrenceOf ("::", false, false);

        service.ipAddress = lookUpIPv4Address (service.hostName);
        service.isLocal = interfaceAddresses.contains (juce::IPAddress (service.ipAddress));

        services.push_back (service);
    }
}
