#include "TaskStartGate.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <typeinfo>

namespace quorvel::test
{
TaskStartGate& TaskStartGate::instance()
{
    static TaskStartGate gate;
    return gate;
}

void TaskStartGate::setCapturing (bool shouldCapture)
{
    const std::lock_guard<std::mutex> lock (mutex);
    capturing = shouldCapture;
    capturingThread = std::this_thread::get_id();
    if (shouldCapture)
    {
        allReleased = false;
        captured = 0;
        released.clear();
    }
}

void TaskStartGate::release (int index)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released.insert (index);
    }
    changed.notify_all();
}

void TaskStartGate::releaseAll()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        capturing = false;
        allReleased = true;
    }
    changed.notify_all();
}

int TaskStartGate::capturedCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return captured;
}

bool TaskStartGate::capturesThreadRunning (void* (*routine) (void*), void* argument) const
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! capturing || std::this_thread::get_id() != capturingThread)
            return false;
    }

    // std::thread, and with it std::async, starts every thread through one routine of
    // the standard library; JUCE, ZeroMQ and the DNS-SD client start theirs elsewhere.
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (routine), &info) == 0 || info.dli_fname == nullptr
        || std::strstr (info.dli_fname, "libstdc++") == nullptr)
        return false;

    // That routine is handed the new thread's state, whose type names what it runs: a
    // task of std::async runs its shared state's own function.
    const auto& state = *static_cast<const std::thread::_State*> (argument);
    return std::strstr (typeid (state).name(), "_Async_state_impl") != nullptr;
}

int TaskStartGate::capture()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return captured++;
}

void TaskStartGate::waitUntilReleased (int index)
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [&] { return allReleased || released.count (index) > 0; });
}
} // namespace quorvel::test

namespace
{
struct HeldStart
{
    void* (*routine) (void*);
    void* argument;
    int index;
};

void* startWhenReleased (void* held)
{
    const auto start = *static_cast<HeldStart*> (held);
    delete static_cast<HeldStart*> (held);

    quorvel::test::TaskStartGate::instance().waitUntilReleased (start.index);
    return start.routine (start.argument);
}
} // namespace

// A sanitizer's runtime is linked into the program itself and catches thread starts with a
// pthread_create of its own, which the definition below replaces. A thread started past it
// is unknown to the runtime: ThreadSanitizer's crashes at the thread's first allocation, and
// AddressSanitizer's keeps no record of its stack. So a start goes on through the runtime's
// function when there is one; the weak reference is null in a build without a sanitizer.
extern "C" int __interceptor_pthread_create (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*)
    __attribute__ ((weak));

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*), void* argument)
{
    using CreateFunction = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto realCreate = __interceptor_pthread_create != nullptr
                                       ? &__interceptor_pthread_create
                                       : reinterpret_cast<CreateFunction> (::dlsym (RTLD_NEXT, "pthread_create"));

    auto& gate = quorvel::test::TaskStartGate::instance();
    if (! gate.capturesThreadRunning (routine, argument))
        return realCreate (thread, attributes, routine, argument);

    auto* held = new HeldStart { routine, argument, gate.capture() };
    const auto result = realCreate (thread, attributes, startWhenReleased, held);
    if (result != 0)
        delete held;
    return result;
}
