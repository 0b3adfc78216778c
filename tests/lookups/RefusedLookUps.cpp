// In place of glibc's getaddrinfo_a for the probe built with it: every request is queued
// by the real one and then reported refused, as glibc reports one it has queued when it
// cannot allocate its wait list (EAI_AGAIN). A helper thread has the request all the same.

#include <netdb.h>

extern "C" int __real_getaddrinfo_a (int mode, gaicb* list[], int count, sigevent* notification);

extern "C" int __wrap_getaddrinfo_a (int mode, gaicb* list[], int count, sigevent* notification)
{
    [[maybe_unused]] const auto taken = __real_getaddrinfo_a (mode, list, count, notification);
    return EAI_AGAIN;
}
