#include "ZeroConfManager.h"

#include "HostNameResolver.h"
#include "ValidUtf8.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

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

// The poll's period; while the back end has more waiting than one poll takes in (a crowd
// appearing, a flood of events), the next poll comes after the short pause, which leaves
// the message thread to the host in between.
constexpr int pollPeriodMs = 2000;
constexpr int catchUpPeriodMs = 25;

bool sameRecords (const std::vector<ZeroConfService>& a, const std::vector<ZeroConfService>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const ZeroConfService& x, const ZeroConfService& y)
    {
        return x.uuid == y.uuid && x.name == y.name && x.port == y.port && x.hostName == y.hostName
               && x.ipAddress == y.ipAddress && x.isLocal == y.isLocal;
    });
}
}

//==============================================================================
// The resolver tells it on a look-up thread; it hands that to the message thread, where
// the manager, if it still listens, takes the answer in.
class ZeroConfManager::Listening : public HostNameResolver::Client,
                                   public std::enable_shared_from_this<Listening>
{
public:
    explicit Listening (ZeroConfManager& m) : manager (&m) {}

    void answerArrived() override
    {
        // One delivery on its way at a time: a burst of answers makes one rebuild.
        if (deliveryPosted.exchange (true))
            return;

        const bool posted = juce::MessageManager::callAsync ([self = shared_from_this()]
        {
            self->deliveryPosted = false;

            const std::lock_guard<std::mutex> lock (self->mutex);
            if (self->manager != nullptr)
                self->manager->addressesArrived();
        });

        if (! posted)
            deliveryPosted = false;
    }

    // Held across every poll and every delivery; stopping takes it too, and so waits
    // for the one in progress.
    std::mutex mutex;
    // Null once the manager has stopped listening.
    ZeroConfManager* manager;

private:
    std::atomic<bool> deliveryPosted { false };
};

//==============================================================================
ZeroConfManager::ZeroConfManager (const juce::String& serviceType)
    : heraldClient (std::make_unique<herald::Herald> (serviceType.toStdString())),
      listening (std::make_shared<Listening> (*this))
{
}

ZeroConfManager::~ZeroConfManager()
{
    // No poll may start while the list and the client go; the members then go in
    // reverse order: the list before the client.
    stopBrowsing();
}

void ZeroConfManager::setDelegate (Delegate* newDelegate)
{
    delegate = newDelegate;
}

void ZeroConfManager::startBrowsing()
{
    heraldClient->addListener (this);

    const std::lock_guard<std::mutex> lock (listening->mutex);
    if (listening->manager == nullptr)
        return;

    heraldClient->beginBrowsing (herald::Herald::allInterfaces);
    poll();
}

void ZeroConfManager::stopBrowsing()
{
    // The manager stops listening first: a poll under way (which may set the timer going
    // again) ends before the lock is had, and one begun later finds the manager gone, so
    // nothing sets the timer going after the stop below. An answer being taken in
    // finishes before the lock is had too.
    {
        const std::lock_guard<std::mutex> lock (listening->mutex);
        listening->manager = nullptr;
        delegate = nullptr;
    }

    // On another thread than the message thread, the stop waits for a callback that the
    // framework has already handed to the message thread; that callback needs the lock,
    // so the stop is made without it.
    stopTimer();
}

void ZeroConfManager::timerCallback()
{
    const std::lock_guard<std::mutex> lock (listening->mutex);
    if (listening->manager != nullptr)
        poll();
}

// Called with the lock held and the manager listening.
void ZeroConfManager::poll()
{
    // The back end answers `pending` when its time was up with more waiting. The pause
    // before the next poll counts from the end of this one.
    if (heraldClient->browse (0).code == herald::Result::pending)
        startTimer (catchUpPeriodMs);
    else if (getTimerInterval() != pollPeriodMs)
        startTimer (pollPeriodMs);
}

void ZeroConfManager::instanceAdded (const std::string& instance)
{
    // Announced anew, perhaps from another address: its host is looked up again.
    rebuildAndNotify (&instance);
}

void ZeroConfManager::instanceRemoved (const std::string&)
{
    rebuildAndNotify (nullptr);
}

// Also when the rebuilt list equals the old one: the owner re-selects its destination
// on every event.
void ZeroConfManager::rebuildAndNotify (const std::string* announcedInstance)
{
    rebuildServiceList (announcedInstance);

    if (delegate != nullptr)
        delegate->zeroConfServicesChanged();
}

// Not an instance event: the owner hears of it only when an address changed the list,
// so that a look-up that changed nothing asks no peer again for its project.
void ZeroConfManager::addressesArrived()
{
    const auto before = services;
    rebuildServiceList (nullptr);

    if (delegate != nullptr && ! sameRecords (before, services))
        delegate->zeroConfServicesChanged();
}

//==============================================================================
void ZeroConfManager::rebuildServiceList (const std::string* announcedInstance)
{
    auto& resolver = HostNameResolver::shared();
    const auto sought = delegate != nullptr ? delegate->soughtRecords() : Delegate::Sought {};

    // A peer on this machine is announced under the name the daemon gives the machine.
    const auto thisMachine = sought.onThisMachine ? fromUTF8 (resolver.thisMachinesName()) : juce::String();

    services.clear();

    const auto interfaceAddresses = juce::IPAddress::getAllAddresses (false);

    const auto instanceNames = heraldClient->instanceNames();
    std::vector<std::string> hostNames, soughtHostNames;

    for (const auto& instance : instanceNames)
    {
        ZeroConfService service;
        service.hostName = withoutTrailingDot (fromUTF8 (heraldClient->get (instance, "herald_host")));
        service.port = leadingInteger (heraldClient->get (instance, "herald_port"));

        // Only the first "::" separates: a display name may contain one itself.
        const auto instanceName = fromUTF8 (instance);
        service.uuid = instanceName.upToFirstOccurrenceOf ("::", false, false);
        service.name = instanceName.fromFirstOccurrenceOf ("::", false, false);

        hostNames.push_back (service.hostName.toStdString());
        if ((sought.uuid.isNotEmpty() && service.uuid == sought.uuid)
            || (thisMachine.isNotEmpty() && service.hostName.equalsIgnoreCase (thisMachine)))
            soughtHostNames.push_back (hostNames.back());

        services.push_back (service);
    }

    // Before they are asked for: which names are listed, and sought, decides which keep a
    // place when there are more than the resolver remembers; and the hosts of instances
    // that have gone are not looked up any more.
    resolver.namesInUse (listening, hostNames, soughtHostNames);

    for (std::size_t i = 0; i < services.size(); ++i)
    {
        const bool announced = announcedInstance != nullptr && *announcedInstance == instanceNames[i];
        const auto answer = resolver.addressOf (hostNames[i], announced, listening);
        services[i].ipAddress = juce::String (answer.address);
        services[i].isLocal = interfaceAddresses.contains (juce::IPAddress (services[i].ipAddress));
    }
}
