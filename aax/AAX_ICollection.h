#pragma once

#include "AAX.h"

class AAX_IDescriptionHost;
class AAX_IEffectDescriptor;

/** What the host collects when it asks the bundle for its effect descriptions. */
class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;

    /** The host's side of the description; null if the host has none. */
    virtual AAX_IDescriptionHost* DescriptionHost() = 0;

    /** A new effect descriptor, owned by the collection; null if the host has none. */
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;

    virtual void AddEffect (const char* effectIdentifier, AAX_IEffectDescriptor* effect) = 0;
    virtual void SetManufacturerName (const char* name) = 0;
    virtual void AddPackageName (const char* name) = 0;
    virtual void SetPackageVersion (uint32_t version) = 0;
};
