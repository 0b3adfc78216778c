// The discovery manager looks every fuzzed host name up. A name under ".local" goes to
// the avahi-daemon, which answers a name that nobody announces only after 5 s; here it
// is not found at once, as it would be then. Every other name goes to the system's
// lookup, which scripts/with-test-services.sh keeps inside its network namespace.

#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

namespace
{
bool isLocalName (const char* name)
{
    auto length = std::strlen (name);
    if (length > 0 && name[length - 1] == '.')
        --length;

    constexpr std::size_t suffixLength = 6; // ".local"
    return length >= suffixLength && ::strncasecmp (name + length - suffixLength, ".local", suffixLength) == 0;
}

using LookUp = int (*) (const char*, hostent*, char*, size_t, hostent**, int*);
} // namespace

extern "C" int gethostbyname_r (const char* name, hostent* result, char* buffer, size_t length, hostent** found, int* error)
{
    if (name != nullptr && isLocalName (name))
    {
        *found = nullptr;
        *error = HOST_NOT_FOUND;
        return 0;
    }

    static const auto systemLookUp = reinterpret_cast<LookUp> (::dlsym (RTLD_NEXT, "gethostbyname_r"));
    return systemLookUp (name, result, buffer, length, found, error);
}
