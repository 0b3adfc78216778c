#pragma once

namespace AAXClasses
{
/** Marks the bundle as in use for the lifetime of the object that holds it: the host may
    unload the bundle only when no instance and no view holds one. */
class BundleReference
{
public:
    BundleReference() noexcept;
    ~BundleReference();

    static bool isBundleInUse() noexcept;

    BundleReference (const BundleReference&) = delete;
    BundleReference& operator= (const BundleReference&) = delete;
};
} // namespace AAXClasses
