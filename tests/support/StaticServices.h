#pragma once

#include <string>
#include <vector>

namespace quorvel::test
{
/**
    Instances that the avahi-daemon of scripts/with-test-services.sh announces from
    service files, as many as a test needs without a process (and a bus connection) for
    each: the files go into the daemon's folder of static services, which it reads again
    on SIGHUP. Each instance names its host; one that no one announces an address for
    never answers a resolution. Withdrawn when the object goes.
*/
class StaticServices
{
public:
    struct Instance
    {
        std::string name;
        std::string type;
        /** Empty: the daemon's own host, which answers. */
        std::string hostName {};
        std::vector<std::string> txt { "herald_port=6512" };
    };

    /** Whether the daemon's folder and process are known (under the test services). */
    static bool available();

    /** tag names this object's files among those of others. */
    explicit StaticServices (std::string tag);
    ~StaticServices();

    StaticServices (const StaticServices&) = delete;
    StaticServices& operator= (const StaticServices&) = delete;

    /** Announces these, in place of what this object announced before; false when the
        files could not be written or the daemon not told. */
    bool announce (const std::vector<Instance>& instances);

    /** Withdraws everything this object announced. */
    bool withdraw();

private:
    bool removeFiles();

    const std::string tag;
    std::vector<std::string> files;
};
} // namespace quorvel::test
