#include "herald/dnssd/Herald.h"

#include "herald/dnssd/TxtRecord.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>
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

// Far more than the library's thread needs to hand the next reply over (measured: a tenth
// of a millisecond as a rule, a little over one in one of a hundred), far less than a poll
// that must not wait can notice. Every poll that took in a reply spends it once, at the
// end, and many plug-in instances polling soon after one another while they catch up add
// it up on the message thread.
constexpr int replyHandOverMs = 2;

// How long one poll, on the host's message thread, may go on taking in what the service
// said, however much that is and however long the listeners take for each event: what is
// left waits for the next poll. One reply, one answer and one resolution begun may go
// past it, so that every poll makes headway; so may the wait for first answers, below.
// Each call into the library waits for the daemon, a few milliseconds as a rule, and is
// not cut short: a daemon busy with hundreds of registrations of its own can make one
// call take far longer.
constexpr std::chrono::milliseconds pollTime { 40 };

// How long a poll that began resolutions of instances not tried yet waits for their
// answers, past its time at most by this much. The daemon answers for records it holds
// within a few milliseconds; an instance that went just after it was reported never
// answers, and one whose host must be asked on the network first is taken in on a later
// poll.
constexpr std::chrono::milliseconds answerWait { 20 };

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
    _forgetReports();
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
    _forgetReports();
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

    // A poll that must not wait, as the discovery manager's on the message thread, has its
    // time from its start; one that asks to wait takes in whatever comes while it waits,
    // and has the time for its resolutions afterwards.
    const bool mustNotWait = timeout == 0;
    auto pollEnds = Clock::now() + pollTime;
    leftForNextPoll = false;
    toldThisPoll = false;
    const auto outcome = _handleEvents (browseRef.get(), timeout, mustNotWait ? pollEnds : Clock::time_point::max());

    if (browseLost)
    {
        // Dropped by the daemon: a later poll begins again, and the new browse reports
        // afresh. Until it does, the table stays as it is.
        browseLost = false;
        browseRef.reset();
        _forgetReports();
        return outcome;
    }

    if (! browseRef)
        return outcome;

    if (! mustNotWait)
        pollEnds = Clock::now() + pollTime;

    _resolveInTurn (pollEnds);
    _forgetWhatWasNotReportedAgain();

    // Only a back end that still has someone in line waits for a place.
    if (_inLine (Clock::now()) == 0)
        ResolutionPlaces::shared().leaveLine (this);

    // Soon again: for what was left; for those in line that have not had a first try; and
    // after a poll that was told of instances, since a service that reports some has more
    // to say as a rule, and the library may hand it over later than this poll waits for
    // it. That poll takes in the first answers that came after this one's wait, too.
    if (outcome.code == herald::Result::success && (leftForNextPoll || toldThisPoll || _untriedInLine()))
        return herald::Result::pending;

    return outcome;
}

void Herald::endBrowsing()
{
    browsingWanted = false;
    browseRef.reset();
    _forgetReports();
    notReportedAgain.clear();
}

bool Herald::isBrowsing() const { return static_cast<bool> (browseRef); }

void Herald::_forgetReports()
{
    reports.clear();
    pendingResolutions.clear();
    ResolutionPlaces::shared().leaveLine (this);
}

//==============================================================================
herald::Herald::Result Herald::_handleEvents (DNSServiceRef ref, int timeout, Clock::time_point handleUntil)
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
        int wait = timeout < 0 ? -1 : handledReply ? std::max (timeout, replyHandOverMs) : timeout;

        // A poll with a time of its own waits for the next step only while it has time.
        if (handledReply && handleUntil != Clock::time_point::max())
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds> (handleUntil - Clock::now()).count();
            wait = static_cast<int> (std::max<long long> (0, std::min<long long> (wait, left)));
        }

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
        else if (handledReply && Clock::now() >= handleUntil)
        {
            // The rest waits for the next poll.
            leftForNextPoll = true;
            result = herald::Result::success;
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
void Herald::_reported (const std::string& instance, uint32_t interface, const char* type, const char* domain)
{
    auto& standing = reports[instance];
    const bool firstReport = standing.empty();
    ++standing[interface];
    notReportedAgain.erase (instance);

    // Answered already: another report, on a further interface or again on one, is the
    // same instance.
    if (! firstReport && pendingResolutions.count (instance) == 0)
        return;

    // Reported anew and not answered yet: a resolution under way or waiting starts over,
    // through the interface of this report, at the end of the line of those not tried yet.
    // It begins once the browse's replies of this poll are in.
    auto& resolution = pendingResolutions[instance];
    resolution.type = text (type);
    resolution.domain = text (domain);
    resolution.interface = interface;
    resolution.endTry();
    resolution.triesGivenUp = 0;
    resolution.reportNumber = ++reportsSoFar;
}

void Herald::_reportWithdrawn (const std::string& instance, uint32_t interface)
{
    const auto found = reports.find (instance);
    if (found == reports.end())
        return;

    auto& standing = found->second;
    const auto on = standing.find (interface);
    if (on == standing.end() || --on->second > 0)
        return;

    standing.erase (on);

    if (! standing.empty())
    {
        // Still reported on another interface: nothing changes for the listeners. A
        // resolution that asks through the interface that lost it asks through another.
        const auto pending = pendingResolutions.find (instance);
        if (pending != pendingResolutions.end() && pending->second.interface == interface)
        {
            auto& resolution = pending->second;
            resolution.interface = _interfaceAfter (instance, interface);
            if (resolution.ref)
            {
                resolution.endTry();
                resolution.nextTry = Clock::now();
            }
        }
        return;
    }

    reports.erase (found);
    pendingResolutions.erase (instance);
    instances.erase (instance);

    for (auto* listener : listeners)
        listener->instanceRemoved (instance);
}

uint32_t Herald::_interfaceAfter (const std::string& instance, uint32_t interface) const
{
    const auto& standing = reports.at (instance);
    const auto next = standing.upper_bound (interface);
    return next != standing.end() ? next->first : standing.begin()->first;
}

void Herald::_beginAgainAfterTheDaemon()
{
    notReportedAgain.clear();
    for (const auto& instance : instances)
        notReportedAgain.insert (instance.first);

    reportAgainBy = Clock::now() + timeToReportAgain;
}

void Herald::_forgetWhatWasNotReportedAgain()
{
    if (notReportedAgain.empty() || Clock::now() < reportAgainBy)
        return;

    for (const auto& gone : std::exchange (notReportedAgain, {}))
    {
        instances.erase (gone);

        for (auto* listener : listeners)
            listener->instanceRemoved (gone);
    }
}

void Herald::_resolveInTurn (Clock::time_point pollEnds)
{
    // What answered since the last poll is taken in before any turn is counted as over.
    _takeInAnswers (Clock::now(), pollEnds);
    _endTurnsForThoseInLine (Clock::now());
    const auto firstTries = _beginResolutionsInLine (pollEnds);

    // Those tried again answer, if at all, on a later poll; those tried for the first
    // time are waited for a moment, also past the poll's time, since the calls that began
    // them may have taken it: so an instance whose records the daemon holds is listed by
    // the poll that found it. Not while other back ends wait for places: the wait would
    // hold their polls, on the same message thread, for answers that the next poll takes
    // in as well.
    if (firstTries == 0)
    {
        _takeInAnswers (Clock::now(), pollEnds);
    }
    else if (ResolutionPlaces::shared().othersInLine (this) == 0)
    {
        const auto waitUntil = std::min (Clock::now(), pollEnds) + answerWait;
        _takeInAnswers (waitUntil, waitUntil);
    }
    else
    {
        _takeInAnswers (Clock::now(), pollEnds);
        leftForNextPoll = true;
    }
}

void Herald::_takeInAnswers (Clock::time_point waitUntil, Clock::time_point takeInUntil)
{
    // Rounded up: a wait that ends just before the time would only come back at once.
    auto wait = std::chrono::ceil<std::chrono::milliseconds> (waitUntil - Clock::now());
    bool tookIn = false;

    for (;;)
    {
        std::vector<std::string> underWay;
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
        {
            if (sockets[i].revents == 0 || pendingResolutions.count (underWay[i]) == 0)
                continue;

            if (tookIn && Clock::now() >= takeInUntil)
            {
                leftForNextPoll = true;
                return;
            }

            _awaitResolution (underWay[i]);
            tookIn = true;
        }

        // The library's thread makes the socket readable for its next step only a moment
        // after the last call returned; an answer takes a few steps. One short wait
        // serves every resolution under way, as long as there is time.
        wait = std::min (std::chrono::milliseconds (replyHandOverMs),
                         std::max (std::chrono::milliseconds (0),
                                   std::chrono::ceil<std::chrono::milliseconds> (takeInUntil - Clock::now())));
    }
}

void Herald::_endTurnsForThoseInLine (Clock::time_point now)
{
    // A resolution keeps its place past its turn while no one else needs it, here or in
    // another back end of the process: an answer may still come.
    auto& places = ResolutionPlaces::shared();
    const auto needed = _inLine (now) + places.othersInLine (this) - places.free();
    if (needed <= 0)
        return;

    std::vector<std::pair<Clock::time_point, std::string>> over;
    for (const auto& [instance, resolution] : pendingResolutions)
        if (resolution.ref && resolution.turnEnds <= now)
            over.emplace_back (resolution.turnEnds, instance);

    const auto ended = std::min (over.size(), static_cast<size_t> (needed));
    std::partial_sort (over.begin(), over.begin() + static_cast<std::ptrdiff_t> (ended), over.end());

    for (size_t i = 0; i < ended; ++i)
        _giveTurnUp (over[i].second, now);
}

int Herald::_beginResolutionsInLine (Clock::time_point pollEnds)
{
    const auto now = Clock::now();
    using Entry = decltype (pendingResolutions)::iterator;
    std::vector<Entry> inLine;
    for (auto entry = pendingResolutions.begin(); entry != pendingResolutions.end(); ++entry)
        if (_isInLine (entry->second, now))
            inLine.push_back (entry);

    // Those not tried yet go first, in the order reported, so that tries again of
    // instances that do not answer cannot keep a new one waiting; then those whose wait
    // is over, the longest over first.
    std::sort (inLine.begin(), inLine.end(), [] (Entry a, Entry b)
               {
                   const bool aTried = a->second.triesGivenUp > 0;
                   const bool bTried = b->second.triesGivenUp > 0;
                   if (aTried != bTried)
                       return bTried;
                   return aTried ? a->second.nextTry < b->second.nextTry
                                 : a->second.reportNumber < b->second.reportNumber;
               });

    // Each call waits for the daemon: a few milliseconds, tens when it is busy. The first
    // goes ahead whatever the time, so that every poll makes headway.
    int begun = 0;
    int firstTries = 0;
    for (const auto entry : inLine)
    {
        if (begun > 0 && Clock::now() >= pollEnds)
            break;

        if (! entry->second.place.take (this))
            break;

        const bool firstTry = entry->second.triesGivenUp == 0;
        _resolve (entry->first);
        ++begun;
        firstTries += firstTry ? 1 : 0;
    }

    return firstTries;
}

void Herald::_resolve (const std::string& instance)
{
    auto& resolution = pendingResolutions.at (instance);
    const auto error = DNSServiceResolve (resolution.ref.receive(), 0, resolution.interface, instance.c_str(),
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

void Herald::_awaitResolution (const std::string& instance)
{
    browsedName = instance;
    resolutionAnswered = false;

    _processReply (pendingResolutions.at (instance).ref.get());
    const auto outcome = std::exchange (result, herald::Result::pending);

    // Looked up again: the listeners, told inside, may have ended the browse.
    if (resolutionAnswered)
        pendingResolutions.erase (instance);
    else if (outcome != herald::Result::pending)
        _giveTurnUp (instance, Clock::now()); // given up or refused by the library
}

void Herald::_giveTurnUp (const std::string& instance, Clock::time_point now)
{
    const auto found = pendingResolutions.find (instance);
    if (found == pendingResolutions.end())
        return;

    // The next try asks through the next interface that reports the instance.
    auto& resolution = found->second;
    resolution.endTry();
    resolution.interface = _interfaceAfter (instance, resolution.interface);
    resolution.nextTry = now + doubled (firstRetryDelay, resolution.triesGivenUp, longestRetryDelay);
    ++resolution.triesGivenUp;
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

    self.toldThisPoll = true;

    if ((flags & kDNSServiceFlagsAdd) != 0)
        self._reported (text (instance), interfaceIndex, type, domain);
    else
        self._reportWithdrawn (text (instance), interfaceIndex);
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
