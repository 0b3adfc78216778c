#pragma once

#include "AAX.h"

class AAX_IPropertyMap;

/** One channel configuration of an effect: the fields of its algorithm's context, its
    properties and its algorithm. Field declarations give the field's index in the
    context. */
class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;

    /** The field points at the input channels' sample pointers. */
    virtual void AddAudioIn (AAX_CFieldIndex field) = 0;
    /** The field points at the output channels' sample pointers. */
    virtual void AddAudioOut (AAX_CFieldIndex field) = 0;
    /** The field points at the block's length in samples, an int32_t. */
    virtual void AddAudioBufferLength (AAX_CFieldIndex field) = 0;
    /** The field points at the latest packet of packetSize bytes that the host has
        delivered to the port. */
    virtual void AddDataInPort (AAX_CFieldIndex field, uint32_t packetSize) = 0;
    /** The field points at a block of dataSize bytes that the host keeps for each
        instance of the algorithm and has the effect instance fill in
        (AAX_IEffectParameters::ResetFieldData). */
    virtual void AddPrivateData (AAX_CFieldIndex field, uint32_t dataSize) = 0;

    /** A new, empty property map, owned by this descriptor; null if the host has none. */
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;

    /** Registers the native algorithm with the component's properties. */
    virtual void AddProcessProc_Native (AAX_CProcessProc algorithm, AAX_IPropertyMap* properties) = 0;
};
