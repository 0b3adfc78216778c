#pragma once

#include "AAX.h"

class AAX_IComponentDescriptor;

/** One effect: its names, its category, its creation procedures and its components. */
class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;

    virtual void AddName (const char* name) = 0;
    virtual void AddCategory (uint32_t category) = 0;
    virtual void AddProcPtr (AAX_CProcPtr procedure, AAX_CProcPtrID id) = 0;

    /** A new component descriptor, owned by this descriptor; null if the host has none. */
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual void AddComponent (AAX_IComponentDescriptor* component) = 0;
};
