#pragma once

#include "AAX.h"

/** A set of id/value entries: the properties of a component, or the host's answers
    about the stem formats it supports. */
class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;

    /** Whether an entry exists under the id; if so, its value is written to value. */
    virtual bool GetProperty (AAX_CPropertyID id, AAX_CPropertyValue* value) const = 0;

    virtual void AddProperty (AAX_CPropertyID id, AAX_CPropertyValue value) = 0;
};
