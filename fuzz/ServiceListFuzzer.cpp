// Peers announced through the in-process test back end under fuzzed instance names and
// with fuzzed entries, announced again, withdrawn and polled in any order. After each poll
// the discovery manager's list holds one record per announced name, in the order of the
// names, each split at its first "::", with the host entry of the announcer that the
// back end's table keeps for that name.

#include "FuzzSupport.h"
#include "ZeroConfManager.h"

#include "herald/TestHerald.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int announcerCount = 4;

const char* const keys[] = { "herald_host", "herald_port", "other" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);

    struct Announcer
    {
        std::unique_ptr<herald::test::Herald> backEnd;
        std::string name;
    };
    std::vector<Announcer> announcers (announcerCount);
    for (auto& announcer : announcers)
        announcer.backEnd = std::make_unique<herald::test::Herald> (herald::TEST_DRIVER);

    ZeroConfManager manager { juce::String (herald::TEST_DRIVER) };
    manager.startBrowsing();

    const auto check = [&] {
        // What the back end's table keeps for each announced name: the entries of the
        // announcer latest in address order.
        std::map<std::string, const Announcer*> table;
        std::vector<const Announcer*> byAddress;
        for (const auto& announcer : announcers)
            if (announcer.backEnd->isAnnounced())
                byAddress.push_back (&announcer);
        std::sort (byAddress.begin(), byAddress.end(),
                   [] (const Announcer* a, const Announcer* b) { return std::less<const herald::test::Herald*>() (a->backEnd.get(), b->backEnd.get()); });
        for (const auto* announcer : byAddress)
            table[announcer->name] = announcer;

        if (manager.services.size() != table.size())
            quorvel::fuzz::fail ("the list does not hold one record per announced name");

        auto service = manager.services.begin();
        for (const auto& [name, announcer] : table)
        {
            quorvel::fuzz::checkSplitName (*service, name);

            const auto host = announcer->backEnd->data.count ("herald_host") != 0 ? quorvel::fuzz::outsideText (announcer->backEnd->data.at ("herald_host"))
                                                                                  : juce::String ("localhost");
            if (service->hostName != (host.endsWithChar ('.') ? host.dropLastCharacters (1) : host))
                quorvel::fuzz::fail ("a record's host name is not its host entry without one trailing dot");
            ++service;
        }
    };

    while (input.remaining_bytes() > 0)
    {
        auto& announcer = announcers[input.ConsumeIntegralInRange<std::size_t> (0, announcerCount - 1)];

        switch (input.ConsumeIntegralInRange (0, 3))
        {
            case 0:
            {
                // The back end reads an announcer's entries while it browses; they are set
                // only while it is not announced. A name or entries changed between two
                // polls reach the list with no event to rebuild it, so the manager sees the
                // announcer go first (also one withdrawn since the last poll).
                announcer.backEnd->withdraw();
                manager.timerCallback();
                announcer.backEnd->data.clear();
                const auto entries = input.ConsumeIntegralInRange (0, 3);
                for (int i = 0; i < entries; ++i)
                {
                    const std::string key = input.ConsumeBool() ? keys[input.ConsumeIntegralInRange (0, 2)]
                                                                : input.ConsumeRandomLengthString (16);
                    announcer.backEnd->data[key] = input.ConsumeRandomLengthString (64);
                }
                announcer.name = input.ConsumeRandomLengthString (80);
                // An empty name announces under this machine's host name.
                if (announcer.name.empty())
                    announcer.name = "fuzzed";
                announcer.backEnd->announce (0, announcer.name);
                break;
            }
            case 1:
                announcer.backEnd->withdraw();
                break;
            default:
                manager.timerCallback();
                check();
                break;
        }
    }

    manager.timerCallback();
    check();
    return 0;
}
