#pragma once

#include "AAX.h"

class AAX_ICollection;

/** Fills the host's collection with the bundle's one effect: its names, category,
    creation procedures and one component for each channel configuration that both the
    host and the plug-in support, then the manufacturer, package names and version.
    Constructs one plug-in processor to ask it for its names and layouts and destroys it
    before returning.

    Returns AAX_SUCCESS, or AAX_ERROR_NULL_OBJECT when there is no collection or the
    collection hands out no effect descriptor (then no processor is constructed).
    Exceptions from the processor's construction leave the routine. */
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);
