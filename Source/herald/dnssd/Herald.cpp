#include "herald/dnssd/Herald.h"

#include "herald/dnssd/TxtRecord.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

// Every warning names the source file and line that writes it.
#define HERALD_WARN(message) writeWarning (__FILE__, __LINE__, message)

namespace herald::dnssd
{
namespace
{
void writeWarning (const char* file, int line, const std::string& message)
{
    // One write per line, so that lines from several threads do not mix.
    std::cerr << (file + (":" + std::to_string (line) + ": " + message + "\n")) << std::flush;
}

std::string text (const char* s) { return s != nullptr ? s : ""; }

// Far more than the library's thread needs to hand the next reply over, far less than a
// poll that must not wait can notice.
constexpr int replyHandOverMs = 5;

// A poll begins resolutions for the places that are free; then, when it found instances
// or has instances not tried yet in line, it waits at most this long for their answers,
// and begins the next in line as places come free. It runs on the host's message
// thread. The daemon answers within milliseconds, but an instance that went just after
// it was reported never answers, and a network where many instances appear at once
// must not hold the poll for a wait per instance. One that has not answered by then is
// taken in on a later poll.
constexpr int resolutionWaitMs = 100;

// How long a resolution may hold its place before it gives it up to the next in line.
// The daemon answers for records it holds within a millisecond or two of the call
// returning, far within the first turn; one that must ask the network first may need
// longer, so each try after one that gave up has twice the turn of the last.
constexpr std::chrono::milliseconds firstTurn { 50 };
constexpr std::chrono::milliseconds longestTurn { 1600 };

// After a try that gave up, the instance waits this long before its next one, twice as
// long after each further try: an announcer that never answers costs less and less.
constexpr std::chrono::milliseconds firstRetryDelay { 500 };
constexpr std::chrono::milliseconds longestRetryDelay { 8000 };

std::chrono::milliseconds doubled (std::chrono::milliseconds first, int times, std::chrono::milliseconds longest)
{
    auto duration = first;
    for (int i = 0; i < times && duration < longest; ++i)
        duration *= 2;
    return std::min (duration, longest);
}

// A daemon that has just started learns within a second or two what the network
// announces; what it has not reported again by this time after the browse began again
// is no longer announced.
constexpr auto timeToReportAgain = std::chrono::seconds (5);
}

Herald::Herald (const std::string& serviceType) : Impl (serviceType) {}

Herald::~Herald()
{
    // The announcement ends first; left to the members, the browse would.
    announceRef.reset();
    browseRef.reset();
}

std::string Herald::getClassName() const { return "dnssd"; }

//==============================================================================
herald::Herald::Result Herald::announce (unsigned short port, const std::string& instance)
{
    if (announceRef)
        return herald::Result::pending;

    DNSServiceErrorType error;
    {
        const TxtRecord txt (data);
        error = DNSServiceRegister (announceRef.receive(), 0, 0, instance.empty() ? nullptr : instance.c_str(),
                                    name.c_str(), nullptr, nullptr, htons (port), txt.length(), txt.bytes(),
                                    registerCBS_, this);
    }

    if (error == kDNSServiceErr_NoError)
        return _handleEvents (announceRef.get(), 1000);

    const herald::Herald::Result failure (error);
    HERALD_WARN ("DNSServiceRegister returned: " + failure.getString() + " (" + std::to_string (error) + ")");
    return failure;
}

void Herald::withdraw() { announceRef.reset(); }

bool Herald::isAnnounced() const { return static_cast<bool> (announceRef); }

void Herald::_updateRecord()
{
    if (! announceRef)
        return;

    const TxtRecord txt (data);
    const auto error = DNSServiceUpdateRecord (announceRef.get(), nullptr, 0, txt.length(), txt.bytes(), 0);

    if (error != kDNSServiceErr_NoError)
        HERALD_WARN ("DNSServiceUpdateRecord error: " + std::to_string (error));
}

//==============================================================================
herald::Herald::Result Herald::beginBrowsing (herald::Herald::Interface interface)
{
    if (browseRef)
        return herald::Result::pending;

    instances.clear();
    notReportedAgain.clear();
    pendingResolutions.clear();
    instancesFound = false;
    browsedInterface = interface;

    const auto error = _startBrowse();

    // Avahi's library answers so when its daemon is not running; it may start later.
    // Any other refusal stays a refusal.
    browsingWanted = error == kDNSServiceErr_NoError || error == kDNSServiceErr_Unknown;

    if (error == kDNSServiceErr_NoError)
        return herald::Result::success;

    const char* where = interface == herald::Herald::allInterfaces ? " all "
                      : interface == herald::Herald::localOnly     ? " local "
                                                                   : "";
    HERALD_WARN ("DNSServiceDiscovery error: " + std::to_string (error) + " for " + name + " on " + where);
    return error;
}

DNSServiceErrorType Herald::_startBrowse()
{
    const auto error = DNSServiceBrowse (browseRef.receive(), 0, browsedInterface, name.c_str(), "", _browseCBS, this);

    if (error != kDNSServiceErr_NoError)
        browseRef.reset();

    return error;
}

herald::Herald::Result Herald::browse (int timeout)
{
    // Once a poll, while the daemon is away; it was said once already, when it went or
    // when browsing began.
    if (! browseRef && browsingWanted)
    {
        if (_startBrowse() != kDNSServiceErr_NoError)
            return kDNSServiceErr_Unknown;

        _beginAgainAfterTheDaemon();
    }

    const auto outcome = _handleEvents (browseRef.get(), timeout);

    if (browseLost)
    {
        // Dropped by the daemon: a later poll begins again. Until the new browse reports,
        // the table stays as it is.
        browseLost = false;
        browseRef.reset();
        pendingResolutions.clear();
        instancesFound = false;
        return outcome;
    }

    if (browseRef)
    {
        _resolveInTurn (std::exchange (instancesFound, false) || _untriedInLine());
        _forgetWhatWasNotReportedAgain();
    }

    return outcome;
}

void Herald::endBrowsing()
{
    browsingWanted = false;
    browseRef.reset();
    pendingResolutions.clear();
    instancesFound = false;
    notReportedAgain.clear();
}

bool Herald::isBrowsing() const { return static_cast<bool> (browseRef); }

//==============================================================================
herald::Herald::Result Herald::_handleEvents (DNSServiceRef ref, int timeout)
{
    if (ref == nullptr)
        return kDNSServiceErr_Unknown;

    const int socket = DNSServiceRefSockFD (ref);
    if (socket < 0)
        return kDNSServiceErr_BadParam;

    bool handledReply = false;

    while (result == herald::Result::pending)
    {
        // Avahi's library hands replies over from a thread of its own, one step of its
        // event loop for each DNSServiceProcessResult, and marks the socket readable for
        // the next step only a moment after that call has returned. Without a short grace
        // after a reply, a poll that must not wait would take in one step and leave the
        // rest for the next poll, and the list would fall behind whenever the daemon has
        // more to say than one step per poll.
        const int wait = timeout < 0 ? -1 : handledReply ? std::max (timeout, replyHandOverMs) : timeout;

        // poll() rather than select(): any descriptor number works, also one past the
        // size of an fd_set. Every pass waits the full time-out again.
        pollfd wanted { socket, POLLIN, 0 };
        const int ready = ::poll (&wanted, 1, wait);

        if (ready == 0)
        {
            result = herald::Result::success;
        }
        else if (ready < 0 || (wanted.revents & POLLNVAL) != 0)
        {
            // An invalid descriptor is a failed wait, as select() reports it.
            const int e = ready < 0 ? errno : EBADF;
            HERALD_WARN ("Select error: " + std::string (std::strerror (e)) + " (" + std::to_string (e) + ")");

            if (e != EINTR)
            {
                withdraw();
                result = e;
            }
        }
        else
        {
            // Readable, hung up or in error: the library reads and says which.
            _processReply (ref);
            handledReply = true;
        }
    }

    const int32_t code = result;
    result = herald::Result::pending;
    return code;
}

void Herald::_processReply (DNSServiceRef ref)
{
    const auto error = DNSServiceProcessResult (ref);

    if (error != kDNSServiceErr_NoError)
    {
        HERALD_WARN ("DNSServiceProcessResult error: " + std::to_string (error));
        withdraw();
        result = error;
    }
}

//==============================================================================
void Herald::_beginAgainAfterTheDaemon()
{
    notReportedAgain.clear();
    for (const auto& instance : instances)
        notReportedAgain.insert (instance.first);

    reportAgainBy = std::chrono::steady_clock::now() + timeToReportAgain;
}

void Herald::_forgetWhatWasNotReportedAgain()
{
    if (notReportedAgain.empty() || std::chrono::steady_clock::now() < reportAgainBy)
        return;

    for (const auto& gone : std::exchange (notReportedAgain, {}))
    {
        instances.erase (gone);

        for (auto* listener : listeners)
            listener->instanceRemoved (gone);
    }
}

void Herald::_resolveInTurn (bool waitForAnswers)
{
    // What answered since the last poll is taken in before any turn is counted as over.
    _takeInAnswers (Clock::now());
    _endTurnsForThoseInLine (Clock::now());
    // As many as there are places: a bounded number of calls.
    _beginResolutionsInLine (Clock::time_point::max());

    if (! waitForAnswers)
    {
        // Only tries again: what they answer later is taken in on the next poll.
        _takeInAnswers (Clock::now());
        return;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (resolutionWaitMs);

    for (;;)
    {
        // Until a reply comes or the wait is over; while others wait in line, until the
        // first turn ends, so that its place goes to the next at once.
        const auto now = Clock::now();
        const bool othersInLine = _inLine (now) > 0;
        auto until = deadline;
        bool underWay = false;
        for (const auto& entry : pendingResolutions)
        {
            if (entry.second.ref)
            {
                underWay = true;
                if (othersInLine)
                    until = std::min (until, entry.second.turnEnds);
            }
        }

        if (! underWay)
            return;

        _takeInAnswers (until);
        _endTurnsForThoseInLine (Clock::now());

        if (Clock::now() >= deadline)
            return;

        _beginResolutionsInLine (deadline);
    }
}

void Herald::_takeInAnswers (Clock::time_point until)
{
    // Rounded up: a wait that ends just before a turn does would only come back at once.
    auto wait = std::chrono::ceil<std::chrono::milliseconds> (until - Clock::now());
    // However long the library goes on stepping.
    const auto latest = std::max (until, Clock::now()) + std::chrono::milliseconds (resolutionWaitMs);

    while (Clock::now() < latest)
    {
        std::vector<InstanceOnInterface> underWay;
        std::vector<pollfd> sockets;

        for (const auto& [instance, resolution] : pendingResolutions)
        {
            const int socket = resolution.ref ? DNSServiceRefSockFD (resolution.ref.get()) : -1;
            if (socket < 0)
                continue;

            underWay.push_back (instance);
            sockets.push_back ({ socket, POLLIN, 0 });
        }

        if (sockets.empty())
            return;

        int ready;
        do
            ready = ::poll (sockets.data(), sockets.size(), std::max (0, static_cast<int> (wait.count())));
        while (ready < 0 && errno == EINTR);

        if (ready <= 0)
            return;

        // Readable, hung up or in error: the library reads and says which.
        for (size_t i = 0; i < sockets.size(); ++i)
            if (sockets[i].revents != 0 && pendingResolutions.count (underWay[i]) != 0)
                _awaitResolution (underWay[i]);

        // The library's thread makes the socket readable for its next step only a moment
        // after the last call returned; an answer takes a few steps. One short wait
        // serves every resolution under way.
        wait = std::chrono::milliseconds (replyHandOverMs);
    }
}

void Herald::_endTurnsForThoseInLine (Clock::time_point now)
{
    // A resolution keeps its place past its turn while no one else needs it: an answer
    // may still come.
    const auto needed = _inLine (now) - (maxResolutionsUnderWay - _resolutionsUnderWay());
    if (needed <= 0)
        return;

    std::vector<std::pair<Clock::time_point, InstanceOnInterface>> over;
    for (const auto& [instance, resolution] : pendingResolutions)
        if (resolution.ref && resolution.turnEnds <= now)
            over.emplace_back (resolution.turnEnds, instance);

    const auto ended = std::min (over.size(), static_cast<size_t> (needed));
    std::partial_sort (over.begin(), over.begin() + static_cast<std::ptrdiff_t> (ended), over.end());

    for (size_t i = 0; i < ended; ++i)
        _giveTurnUp (over[i].second, now);
}

void Herald::_beginResolutionsInLine (Clock::time_point until)
{
    const auto free = maxResolutionsUnderWay - _resolutionsUnderWay();
    if (free <= 0)
        return;

    const auto now = Clock::now();
    using Entry = decltype (pendingResolutions)::iterator;
    std::vector<Entry> inLine;
    for (auto entry = pendingResolutions.begin(); entry != pendingResolutions.end(); ++entry)
        if (_isInLine (entry->second, now))
            inLine.push_back (entry);

    // Those not tried yet go first, in the order reported, so that tries again of
    // instances that do not answer cannot keep a new one waiting; then those whose wait
    // is over, the longest over first.
    const auto places = std::min (inLine.size(), static_cast<size_t> (free));
    std::partial_sort (inLine.begin(), inLine.begin() + static_cast<std::ptrdiff_t> (places), inLine.end(),
                       [] (Entry a, Entry b)
                       {
                           const bool aTried = a->second.triesGivenUp > 0;
                           const bool bTried = b->second.triesGivenUp > 0;
                           if (aTried != bTried)
                               return bTried;
                           return aTried ? a->second.nextTry < b->second.nextTry
                                         : a->second.reportNumber < b->second.reportNumber;
                       });

    // Each call waits for the daemon: a few milliseconds, tens when it is busy.
    for (size_t i = 0; i < places && Clock::now() < until; ++i)
        _resolve (inLine[i]->first);
}

void Herald::_resolve (const InstanceOnInterface& instance)
{
    auto& resolution = pendingResolutions.at (instance);

    const auto error = DNSServiceResolve (resolution.ref.receive(), 0, instance.second, instance.first.c_str(),
                                          resolution.type.c_str(), resolution.domain.c_str(), resolveCBS_, this);
    if (error != kDNSServiceErr_NoError)
    {
        // Tried again later: said once.
        if (resolution.triesGivenUp == 0)
            HERALD_WARN ("DNSServiceResolve error: " + std::to_string (error));
        _giveTurnUp (instance, Clock::now());
        return;
    }

    // From when the call returned, since the call itself waits for the daemon.
    resolution.turnEnds = Clock::now() + doubled (firstTurn, resolution.triesGivenUp, longestTurn);
}

void Herald::_awaitResolution (const InstanceOnInterface& instance)
{
    browsedName = instance.first;
    resolutionAnswered = false;

    _processReply (pendingResolutions.at (instance).ref.get());
    const auto outcome = std::exchange (result, herald::Result::pending);

    // Looked up again: the listeners, told inside, may have ended the browse.
    if (resolutionAnswered)
        pendingResolutions.erase (instance);
    else if (outcome != herald::Result::pending)
        _giveTurnUp (instance, Clock::now()); // given up or refused by the library
}

void Herald::_giveTurnUp (const InstanceOnInterface& instance, Clock::time_point now)
{
    const auto found = pendingResolutions.find (instance);
    if (found == pendingResolutions.end())
        return;

    auto& resolution = found->second;
    resolution.ref.reset();
    resolution.nextTry = now + doubled (firstRetryDelay, resolution.triesGivenUp, longestRetryDelay);
    ++resolution.triesGivenUp;
}

int Herald::_resolutionsUnderWay() const
{
    return static_cast<int> (std::count_if (pendingResolutions.begin(), pendingResolutions.end(),
                                            [] (const auto& entry) { return static_cast<bool> (entry.second.ref); }));
}

bool Herald::_untriedInLine() const
{
    return std::any_of (pendingResolutions.begin(), pendingResolutions.end(), [] (const auto& entry)
                        { return ! entry.second.ref && entry.second.triesGivenUp == 0; });
}

bool Herald::_isInLine (const PendingResolution& resolution, Clock::time_point now)
{
    return ! resolution.ref && (resolution.triesGivenUp == 0 || resolution.nextTry <= now);
}

int Herald::_inLine (Clock::time_point now) const
{
    return static_cast<int> (std::count_if (pendingResolutions.begin(), pendingResolutions.end(),
                                            [now] (const auto& entry) { return _isInLine (entry.second, now); }));
}

//==============================================================================
void DNSSD_API Herald::_browseCBS (DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                   DNSServiceErrorType error, const char* instance, const char* type,
                                   const char* domain, void* context)
{
    auto& self = *static_cast<Herald*> (context);

    if (error != kDNSServiceErr_NoError)
    {
        HERALD_WARN ("Browse callback error: " + std::to_string (error));

        // How Avahi's library says that the daemon has gone; the browse is over.
        self.browseLost = true;
        self.result = error;
        return;
    }

    const InstanceOnInterface reported { text (instance), interfaceIndex };
    self.notReportedAgain.erase (reported.first);

    if ((flags & kDNSServiceFlagsAdd) != 0)
    {
        // Reported anew: a resolution already under way or waiting starts over, at the
        // end of the line of those not tried yet. It begins once the browse's replies of
        // this poll are in, so that it asks for the latest report.
        auto& resolution = self.pendingResolutions[reported];
        resolution.type = text (type);
        resolution.domain = text (domain);
        resolution.ref.reset();
        resolution.triesGivenUp = 0;
        resolution.reportNumber = ++self.reportsSoFar;
        self.instancesFound = true;
        return;
    }

    self.pendingResolutions.erase (reported);

    const auto& gone = reported.first;
    self.instances.erase (gone);

    for (auto* listener : self.listeners)
        listener->instanceRemoved (gone);
}

void DNSSD_API Herald::resolveCBS_ (DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error,
                                    const char*, const char* hostTarget, uint16_t, uint16_t txtLength,
                                    const unsigned char* txt, void* context)
{
    auto& self = *static_cast<Herald*> (context);

    if (error != kDNSServiceErr_NoError)
    {
        self.result = error;
        return;
    }

    auto& entries = self.instances[self.browsedName];
    entries["herald_host"] = text (hostTarget);

    for (uint16_t index = 0;; ++index)
    {
        char key[256] = {};
        uint8_t valueLength = 0;
        const void* value = nullptr;

        if (TXTRecordGetItemAtIndex (txtLength, txt, index, sizeof (key), key, &valueLength, &value) != kDNSServiceErr_NoError)
            break;

        entries[key] = value != nullptr ? std::string (static_cast<const char*> (value), valueLength) : std::string();
    }

    for (auto* listener : self.listeners)
        listener->instanceAdded (self.browsedName);

    self.resolutionAnswered = true;
    self.result = herald::Result::success;
}

void DNSSD_API Herald::registerCBS_ (DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*,
                                     const char*, const char*, void* context)
{
    auto& self = *static_cast<Herald*> (context);

    if (error != kDNSServiceErr_NoError)
    {
        HERALD_WARN ("Register callback error: " + std::to_string (error));
        self.withdraw();
    }

    self.result = error;
}
}
