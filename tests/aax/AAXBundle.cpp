/*
 * Loads a plug-in bundle the way a host does, with dlopen, and resolves its seven ACF entry points
 * by name in the constructor. close unloads the bundle and clears the handle, so a second close,
 * or the destructor after it, does nothing and returns 0. symbol returns null once the bundle is
 * closed. isLoaded checks, without loading anything, whether a path is still mapped.
 */
#include "AAXBundle.h"

#include <dlfcn.h>

#include <stdexcept>

namespace quorvel::test
{
AAXBundle::AAXBundle (const std::string& path)
    : handle (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + path + ": " + dlerror());

    // If any symbol is missing, find closes the handle itself before throwing, because the
    // destructor does not run for a constructor that throws.
    find (startup, "ACFStartup");
    find (shutdown, "ACFShutdown");
    find (getSDKVersion, "ACFGetSDKVersion");
    find (registerPlugin, "ACFRegisterPlugin");
    find (registerComponent, "ACFRegisterComponent");
    find (getClassFactory, "ACFGetClassFactory");
    find (canUnloadNow, "ACFCanUnloadNow");
}

AAXBundle::~AAXBundle()
{
    close();
}

int AAXBundle::close()
{
    if (handle == nullptr)
        return 0;

    const auto result = dlclose (handle);
    handle = nullptr;
    return result;
}

void* AAXBundle::symbol (const char* name) const
{
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}

bool AAXBundle::isLoaded (const std::string& path)
{
    // RTLD_NOLOAD returns a handle only if the library is already mapped. That handle adds a
    // reference, which has to be dropped again before returning.
    auto* loaded = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);

    if (loaded == nullptr)
        return false;

    dlclose (loaded);
    return true;
}

template <typename Function>
void AAXBundle::find (Function& function, const char* name)
{
    function = reinterpret_cast<Function> (symbol (name));

    if (function == nullptr)
    {
        close();
        throw std::runtime_error (std::string ("the bundle does not export ") + name);
    }
}
} // namespace quorvel::test
