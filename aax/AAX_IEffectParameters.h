#pragma once

#include "AAX.h"

/** One instance of the effect, as the creation procedure registered under
    AAX_eProcPtrID_Create_EffectParameters makes it. The host releases it with delete,
    after it has released every view of it and stopped running its algorithm.

    The host calls these on its main thread, apart from the chunk operations, which it may
    call on whatever thread saves or restores the document. */
class AAX_IEffectParameters
{
public:
    virtual ~AAX_IEffectParameters() = default;

    /** Tells the instance the sample rate and the longest block that the host expects to
        process; call before the algorithm runs and whenever either changes. */
    virtual AAX_Result Prepare (double sampleRate, int32_t maximumBlockLength) = 0;

    /** Fills a private data block of the algorithm: the host calls this for each private
        data field that the component declared, with a block of the declared size, before
        it runs the algorithm on a context that points at the block. */
    virtual AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t dataSize) = 0;

    /** The size in bytes that the chunk of the given type has now. */
    virtual AAX_Result GetChunkSize (AAX_CTypeID chunkType, uint32_t* size) const = 0;

    /** Writes the chunk of the given type to data. On entry *size is the room at data; on
        return it is the chunk's size. If the chunk needs more room nothing is written and
        AAX_ERROR_INVALID_ARGUMENT is returned. */
    virtual AAX_Result GetChunk (AAX_CTypeID chunkType, void* data, uint32_t* size) const = 0;

    /** Restores the instance from a chunk of the given type. */
    virtual AAX_Result SetChunk (AAX_CTypeID chunkType, const void* data, uint32_t size) = 0;
};
