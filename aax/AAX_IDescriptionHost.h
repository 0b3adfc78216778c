#pragma once

#include "AAX.h"

#include <memory>

class AAX_IFeatureInfo;

/** The host's side of a description: what it can tell about its features. */
class AAX_IDescriptionHost
{
public:
    virtual ~AAX_IDescriptionHost() = default;

    /** Information on a feature, owned by the caller; null when the host offers none. */
    virtual std::unique_ptr<const AAX_IFeatureInfo> AcquireFeatureProperties (const AAX_Feature_UID& feature) const = 0;
};
