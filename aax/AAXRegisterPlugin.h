#pragma once

#include "AAX.h"

class AAX_ICollection;
class AAX_ITrace;

/** Registers the bundle's effect with the host: runs GetEffectDescriptions and returns
    its result. An exception on the way is written to the host's trace (when there is one)
    as "AAXRegisterPlugin exception caught: " with its text, or "unknown", and returns
    AAX_ERROR_UNKNOWN_EXCEPTION. Any result other than AAX_SUCCESS means the registration
    failed. */
AAX_Result AAXRegisterPlugin (AAX_ICollection* collection, AAX_ITrace* trace) noexcept;
