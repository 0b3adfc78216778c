#include "SystemHostLookUps.h"

#include <algorithm>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
  #define QUORVEL_LEAK_CHECKED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) && ! defined(QUORVEL_LEAK_CHECKED)
 #define QUORVEL_LEAK_CHECKED 1
#endif

#if QUORVEL_LEAK_CHECKED
 #include <sanitizer/lsan_interface.h>
#endif

// One block per request, which the helper thread reads (name, hints) and writes (the
// result, the status) until it is done with it.
struct SystemHostLookUps::Request
{
    explicit Request (const std::string& name) : hostName (name)
    {
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        block.ar_name = hostName.c_str();
        block.ar_request = &hints;
    }

    ~Request()
    {
        if (block.ar_result != nullptr)
            ::freeaddrinfo (block.ar_result);
    }

    std::string address() const
    {
        if (::gai_error (const_cast<gaicb*> (&block)) != 0 || block.ar_result == nullptr)
            return {};

        for (const auto* info = block.ar_result; info != nullptr; info = info->ai_next)
        {
            if (info->ai_family != AF_INET || info->ai_addr == nullptr)
                continue;

            char text[INET_ADDRSTRLEN] = {};
            const auto& ipv4 = reinterpret_cast<const sockaddr_in*> (info->ai_addr)->sin_addr;
            if (::inet_ntop (AF_INET, &ipv4, text, sizeof (text)) != nullptr)
                return text;
        }

        return {};
    }

    const std::string hostName;
    addrinfo hints {};
    gaicb block {};
};

SystemHostLookUps::SystemHostLookUps (AnswerCallback answerCallback) : onAnswer (std::move (answerCallback)) {}

SystemHostLookUps::~SystemHostLookUps()
{
    for (auto& request : requests)
    {
        if (::gai_cancel (&request->block) != EAI_NOTCANCELED)
            continue;

        // Under way in a helper thread, which will write to it. Kept for good; the leak
        // check is told so, as the pointer to it goes with this object (and, when the
        // bundle is unloaded, with the code that knew of it).
        auto* const running = request.release();
#if QUORVEL_LEAK_CHECKED
        __lsan_ignore_object (running);
#else
        (void) running;
#endif
    }
}

bool SystemHostLookUps::lookUp (const std::string& hostName)
{
    auto request = std::make_unique<Request> (hostName);
    gaicb* list[] { &request->block };

    // No notification: nothing of ours runs on the helper threads.
    sigevent notification {};
    notification.sigev_notify = SIGEV_NONE;

    // glibc may queue the request and still report a failure (EAI_AGAIN when it cannot
    // allocate its wait list): a helper thread then has the block all the same. Only
    // gai_error tells; a request that has already ended keeps its answer for collectAnswers.
    if (::getaddrinfo_a (GAI_NOWAIT, list, 1, &notification) != 0 && ::gai_error (&request->block) != EAI_INPROGRESS
        && request->block.ar_result == nullptr)
        return false;

    requests.push_back (std::move (request));
    return true;
}

void SystemHostLookUps::collectAnswers()
{
    const auto ended = std::stable_partition (requests.begin(), requests.end(), [] (const std::unique_ptr<Request>& r)
    {
        return ::gai_error (&r->block) == EAI_INPROGRESS;
    });

    std::vector<std::unique_ptr<Request>> answered;
    std::move (ended, requests.end(), std::back_inserter (answered));
    requests.erase (ended, requests.end());

    for (const auto& request : answered)
        onAnswer (request->hostName, request->address());
}
