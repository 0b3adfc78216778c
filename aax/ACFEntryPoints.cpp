/*
 * Exported entry points hand off to the registration code, to the creation procedures of the
 * processor and the view, and to the bundle's reference count; the rest report success without
 * doing any work.
 */
#include "ACFEntryPoints.h"

#include "AAXRegisterPlugin.h"
#include "BundleReference.h"
#include "JuceAAX_GUI.h"
#include "JuceAAX_Processor.h"

AAX_Result ACFStartup() { return AAX_SUCCESS; }

AAX_Result ACFShutdown() { return AAX_SUCCESS; }

// Major version 2 goes in the upper 32 bits and minor version 4 in the lower, giving
// 0x0000000200000004.
AAX_Result ACFGetSDKVersion (uint64_t* version)
{
    if (version == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *version = (uint64_t (2) << 32) | 4;
    return AAX_SUCCESS;
}

AAX_Result ACFRegisterPlugin (AAX_ICollection* collection, AAX_ITrace* trace)
{
    return AAXRegisterPlugin (collection, trace);
}

AAX_Result ACFRegisterComponent() { return AAX_SUCCESS; }

AAX_Result ACFGetClassFactory (AAX_CProcPtrID procedureID, AAX_CProcPtr* procedure)
{
    if (procedure == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Hands out the same two procedures that GetEffectDescriptions registers with AddProcPtr, so
    // an instance or view made by either route comes from the same function.
    switch (procedureID)
    {
        case AAX_eProcPtrID_Create_EffectParameters:
            *procedure = reinterpret_cast<AAX_CProcPtr> (&AAXClasses::JuceAAX_Processor::Create);
            return AAX_SUCCESS;

        case AAX_eProcPtrID_Create_EffectGUI:
            *procedure = reinterpret_cast<AAX_CProcPtr> (&AAXClasses::JuceAAX_GUI::Create);
            return AAX_SUCCESS;

        default:
            return AAX_ERROR_INVALID_ARGUMENT;
    }
}

AAX_Result ACFCanUnloadNow()
{
    return AAXClasses::BundleReference::isBundleInUse() ? 1 : AAX_SUCCESS;
}
