#include "HostNameResolver.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace
{
// Enough that a few names no one answers leave room for the rest; a network that
// announces more unanswerable names than this at once delays the others by one look-up.
constexpr std::size_t maximumThreads = 8;

// Past this many names, answers kept past their time are forgotten.
constexpr std::size_t namesKeptBeforeForgetting = 256;

std::string dottedDecimal (const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop (AF_INET, &address, text, sizeof (text)) != nullptr ? std::string (text) : std::string();
}

// Blocking, and IPv4 only. The reentrant form: several names are looked up at once.
std::string lookUpIPv4Address (const std::string& hostName)
{
    hostent entry {};
    hostent* host = nullptr;
    int lookupError = 0;
    std::vector<char> workspace (1024);

    for (;;)
    {
        const auto failure = ::gethostbyname_r (hostName.c_str(), &entry, workspace.data(), workspace.size(), &host,
                                                &lookupError);

        if (failure != ERANGE || workspace.size() >= 1024 * 1024)
            break;

        workspace.resize (workspace.size() * 2);
    }

    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 || host->h_addr_list[0] == nullptr)
        return {};

    in_addr address {};
    std::copy_n (host->h_addr_list[0], sizeof (address), reinterpret_cast<char*> (&address));
    return dottedDecimal (address);
}

bool sameClient (const std::weak_ptr<HostNameResolver::Client>& waiting,
                 const std::shared_ptr<HostNameResolver::Client>& client)
{
    return ! waiting.owner_before (client) && ! client.owner_before (waiting);
}
} // namespace

//==============================================================================
HostNameResolver& HostNameResolver::shared()
{
    static HostNameResolver resolver;
    return resolver;
}

HostNameResolver::HostNameResolver() : HostNameResolver (Timing {}) {}

HostNameResolver::HostNameResolver (Timing t) : timing (t) {}

HostNameResolver::~HostNameResolver()
{
    std::list<std::thread> all;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        queued.clear();
        all.swap (threads);
    }

    for (auto& thread : all)
        thread.join();
}

HostNameResolver::Answer HostNameResolver::addressOf (const std::string& hostName, bool wantFresh,
                                                      const std::shared_ptr<Client>& client)
{
    in_addr literal {};
    if (::inet_pton (AF_INET, hostName.c_str(), &literal) == 1)
        return { true, dottedDecimal (literal) };

    Answer answer;
    std::vector<std::thread> finished;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        finished = takeFinishedThreads();

        auto found = entries.find (hostName);
        if (found == entries.end())
        {
            forgetOldAnswers();
            found = entries.emplace (hostName, Entry {}).first;
        }

        auto& entry = found->second;
        answer = entry.answer;

        auto kept = entry.answer.address.empty() ? timing.failureKept : timing.addressKept;
        if (wantFresh)
            kept = std::min (kept, timing.fresh);

        const bool outOfDate = ! entry.answer.known || std::chrono::steady_clock::now() - entry.answeredAt >= kept;

        if (outOfDate || entry.lookUpUnderWay)
        {
            if (client != nullptr
                && std::none_of (entry.waiting.begin(), entry.waiting.end(),
                                 [&] (const std::weak_ptr<Client>& w) { return sameClient (w, client); }))
                entry.waiting.push_back (client);

            if (! entry.lookUpUnderWay && ! stopping)
                startLookUp (hostName, entry);
        }
    }

    // They have ended, or are a step from it: joining them waits for no look-up.
    for (auto& thread : finished)
        thread.join();

    return answer;
}

//==============================================================================
void HostNameResolver::startLookUp (const std::string& hostName, Entry& entry)
{
    entry.lookUpUnderWay = true;
    queued.push_back (hostName);

    if (runningThreads >= maximumThreads)
        return;

    try
    {
        threads.emplace_back ([this] { runLookUps(); });
        ++runningThreads;
    }
    catch (const std::system_error&)
    {
        // No thread to be had: with none running, nothing would take the name, so the
        // next asker tries again.
        if (runningThreads == 0)
        {
            queued.pop_back();
            entry.lookUpUnderWay = false;
        }
    }
}

void HostNameResolver::runLookUps()
{
    std::unique_lock<std::mutex> lock (mutex);

    while (! stopping && ! queued.empty())
    {
        const auto hostName = queued.front();
        queued.pop_front();

        lock.unlock();
        const auto address = lookUpIPv4Address (hostName);
        lock.lock();

        // Entries under look-up are never forgotten, so this one is still there.
        auto& entry = entries[hostName];
        entry.answer = { true, address };
        entry.answeredAt = std::chrono::steady_clock::now();
        entry.lookUpUnderWay = false;
        const auto waiting = std::exchange (entry.waiting, {});

        lock.unlock();
        for (const auto& w : waiting)
            if (const auto client = w.lock())
                client->answerArrived();
        lock.lock();
    }

    --runningThreads;
    finishedThreads.push_back (std::this_thread::get_id());
}

void HostNameResolver::forgetOldAnswers()
{
    if (entries.size() < namesKeptBeforeForgetting)
        return;

    const auto now = std::chrono::steady_clock::now();

    for (auto entry = entries.begin(); entry != entries.end();)
    {
        const auto& e = entry->second;
        const auto kept = e.answer.address.empty() ? timing.failureKept : timing.addressKept;

        if (! e.lookUpUnderWay && e.answer.known && now - e.answeredAt >= kept)
            entry = entries.erase (entry);
        else
            ++entry;
    }
}

std::vector<std::thread> HostNameResolver::takeFinishedThreads()
{
    std::vector<std::thread> finished;

    for (const auto id : finishedThreads)
    {
        const auto thread = std::find_if (threads.begin(), threads.end(), [id] (const std::thread& t) { return t.get_id() == id; });
        if (thread != threads.end())
        {
            finished.push_back (std::move (*thread));
            threads.erase (thread);
        }
    }

    finishedThreads.clear();
    return finished;
}
