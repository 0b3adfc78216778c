#pragma once

#include "AAX.h"

class AAX_IEffectParameters;

/** The plug-in's view, as the creation procedure registered under
    AAX_eProcPtrID_Create_EffectGUI makes it. Used on the host's main thread only; the
    host releases it with delete, before it releases the instance that the view shows. */
class AAX_IEffectGUI
{
public:
    virtual ~AAX_IEffectGUI() = default;

    /** Ties the view to the instance it shows: one made by this bundle's creation
        procedure. */
    virtual AAX_Result Initialize (AAX_IEffectParameters* effect) = 0;

    /** Builds the view's contents, the instance's editor. */
    virtual AAX_Result CreateViewContents() = 0;

    /** The size of the contents in pixels. */
    virtual AAX_Result GetViewSize (int32_t* width, int32_t* height) const = 0;
};
