#pragma once

#include "herald/Herald.h"

namespace herald::none
{
/** The back end for a system without zero-configuration support: announcing and
    browsing answer notSupported, and the instance table stays empty. */
class Herald : public herald::Herald::Impl
{
public:
    explicit Herald (const std::string& serviceType);
    ~Herald() override;

    std::string getClassName() const override;
    herald::Herald::Result announce (unsigned short port, const std::string& instance) override;
    void withdraw() override;
    bool isAnnounced() const override;
    herald::Herald::Result beginBrowsing (herald::Herald::Interface interface) override;
    herald::Herald::Result browse (int timeout) override;
    void endBrowsing() override;
    bool isBrowsing() const override;
    void _updateRecord() override;
};
}
