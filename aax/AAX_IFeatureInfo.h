#pragma once

#include "AAX.h"

#include <memory>

class AAX_IPropertyMap;

/** What the host says about one of its features. */
class AAX_IFeatureInfo
{
public:
    virtual ~AAX_IFeatureInfo() = default;

    /** Writes the host's support level for the feature to level. */
    virtual AAX_Result SupportLevel (int32_t& level) const = 0;

    /** The feature's properties, owned by the caller; null when the host has none. */
    virtual std::unique_ptr<const AAX_IPropertyMap> AcquireProperties() const = 0;
};
