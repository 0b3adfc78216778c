#pragma once

#include "herald/Herald.h"

#include <map>
#include <string>

namespace herald::test
{
/**
    A back end that never touches the network: every test back end in the process that
    announces itself is found by every one that browses, through one process-wide
    registry. Announcers are told apart by object, not by name.

    Announcing, withdrawing, destroying and browsing may happen on different threads;
    each back end's own state is used by one thread at a time.
*/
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

private:
    std::string instanceName;
    bool announced = false;
    bool browsing = false;
    // The announcers reported as added and not yet as removed, with the name reported.
    std::map<const Herald*, std::string> seenInstances;
};
}
