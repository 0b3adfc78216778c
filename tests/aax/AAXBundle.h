#pragma once

#include "ACFEntryPoints.h"

#include <string>

namespace quorvel::test
{
/** A bundle loaded as a host loads it, with dlopen, and its entry points found by name. */
class AAXBundle
{
public:
    /** Throws std::runtime_error when the bundle cannot be loaded or lacks an entry point. */
    explicit AAXBundle (const std::string& path);
    ~AAXBundle();

    /** Unloads the bundle now; returns dlclose's result. */
    int close();

    /** The address of an exported symbol, or null. */
    void* symbol (const char* name) const;

    decltype (&ACFStartup) startup = nullptr;
    decltype (&ACFShutdown) shutdown = nullptr;
    decltype (&ACFGetSDKVersion) getSDKVersion = nullptr;
    decltype (&ACFRegisterPlugin) registerPlugin = nullptr;
    decltype (&ACFRegisterComponent) registerComponent = nullptr;
    decltype (&ACFGetClassFactory) getClassFactory = nullptr;
    decltype (&ACFCanUnloadNow) canUnloadNow = nullptr;

    /** Whether a bundle at this path is still mapped into the process. */
    static bool isLoaded (const std::string& path);

    AAXBundle (const AAXBundle&) = delete;
    AAXBundle& operator= (const AAXBundle&) = delete;

private:
    template <typename Function>
    void find (Function& function, const char* name);

    void* handle = nullptr;
};
} // namespace quorvel::test
