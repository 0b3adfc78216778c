/*
 * Turns describing the effect into a plain result for the host. GetEffectDescriptions runs inside
 * a try, and any exception becomes AAX_ERROR_UNKNOWN_EXCEPTION and, when a trace exists, one line
 * written to it.
 */
#include "AAXRegisterPlugin.h"

#include "AAX_ITrace.h"
#include "GetEffectDescriptions.h"

#include <cstdio>
#include <exception>

namespace
{
// Formats into a fixed buffer: the exception may have been a failed allocation.
void traceException (AAX_ITrace* trace, const char* what) noexcept
{
    if (trace == nullptr)
        return;

    // A message longer than the buffer is cut short, and snprintf still ends it with a null.
    char line[512];
    std::snprintf (line, sizeof (line), "AAXRegisterPlugin exception caught: %s", what);

    try
    {
        trace->Write (line);
    }
    catch (...)
    {
    }
}
} // namespace

AAX_Result AAXRegisterPlugin (AAX_ICollection* collection, AAX_ITrace* trace) noexcept
{
    try
    {
        return GetEffectDescriptions (collection);
    }
    catch (const std::exception& e)
    {
        traceException (trace, e.what());
    }
    catch (...)
    {
        traceException (trace, "unknown");
    }

    return AAX_ERROR_UNKNOWN_EXCEPTION;
}
