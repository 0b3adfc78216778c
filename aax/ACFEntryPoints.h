#pragma once

#include "AAX.h"

class AAX_ICollection;
class AAX_ITrace;

#define ACF_ENTRY_POINT __attribute__ ((visibility ("default")))

// The entry points that the bundle exports to an AAX host, which finds them by name after
// loading the bundle. They are the only symbols the bundle exports. All return
// AAX_SUCCESS or a negative AAX_Result, unless said otherwise.
extern "C"
{
    /** Called once after loading, before any other entry point. Nothing needs starting. */
    ACF_ENTRY_POINT AAX_Result ACFStartup();

    /** Called once before unloading, after every other call. Nothing needs stopping. */
    ACF_ENTRY_POINT AAX_Result ACFShutdown();

    /** Writes the version of the host interface that the bundle implements: AAX 2.4, as
        the major version in the upper and the minor version in the lower 32 bits. */
    ACF_ENTRY_POINT AAX_Result ACFGetSDKVersion (uint64_t* version);

    /** Describes the bundle's effect to the host: fills the collection (see
        AAXRegisterPlugin), reporting failures on the trace, which may be null. Runs on the
        host's main thread and constructs and destroys one plug-in processor. */
    ACF_ENTRY_POINT AAX_Result ACFRegisterPlugin (AAX_ICollection* collection, AAX_ITrace* trace);

    /** The bundle has nothing to register apart from its effect, which ACFRegisterPlugin
        describes: returns AAX_SUCCESS without doing anything. */
    ACF_ENTRY_POINT AAX_Result ACFRegisterComponent();

    /** Writes the creation procedure that the effect registers under procedureID, so that
        a host that keeps its descriptions from an earlier scan can create instances and
        views without describing the effect again. AAX_ERROR_INVALID_ARGUMENT for an id
        the effect does not register. */
    ACF_ENTRY_POINT AAX_Result ACFGetClassFactory (AAX_CProcPtrID procedureID, AAX_CProcPtr* procedure);

    /** AAX_SUCCESS (0) when no instance and no view of the bundle exists, so that the host
        may unload it; 1 while one does. */
    ACF_ENTRY_POINT AAX_Result ACFCanUnloadNow();
}
