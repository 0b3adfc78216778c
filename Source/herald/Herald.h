#pragma once

#include "herald/Listener.h"
#include "herald/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace herald
{
/** The service type that selects the in-process test back end. */
extern const std::string TEST_DRIVER;

/**
    Service discovery for one DNS-SD service type: browses for its instances and keeps
    the table of what was found, each instance with its key/value entries, through
    exactly one back end chosen at construction.

    Not thread-safe: one thread at a time, and listener calls happen only inside
    browse(), on the caller's thread.
*/
class Herald
{
public:
    /** The interface index handed to DNS-SD. */
    enum Interface : uint32_t
    {
        allInterfaces = 0,
        localOnly = 0xFFFFFFFF
    };

    /** A result that can also say what its code means. */
    class Result : public herald::Result
    {
    public:
        using herald::Result::Result;
        Result (const herald::Result& other) noexcept : herald::Result (other) {}
        ~Result() override;

        Result (const Result&) = default;
        Result& operator= (const Result&) = default;

        virtual std::string getString() const;
    };

    /** What every back end implements; the table and the listeners live here. */
    class Impl
    {
    public:
        explicit Impl (const std::string& serviceType);
        virtual ~Impl();

        virtual std::string getClassName() const = 0;
        virtual Result announce (unsigned short port, const std::string& instance) = 0;
        virtual void withdraw() = 0;
        virtual bool isAnnounced() const = 0;
        virtual Result beginBrowsing (Interface interface) = 0;
        virtual Result browse (int timeout) = 0;
        virtual void endBrowsing() = 0;
        virtual bool isBrowsing() const = 0;
        virtual void _updateRecord() = 0;

        const std::string name;
        std::map<std::string, std::map<std::string, std::string>> instances;
        std::map<std::string, std::string> data;
        std::unordered_set<Listener*> listeners;

        Impl (const Impl&) = delete;
        Impl& operator= (const Impl&) = delete;
    };

    explicit Herald (const std::string& name);
    virtual ~Herald();

    Result beginBrowsing (Interface interface);

    /** Takes in what the service has said, waiting at most timeout ms at a time (0: only
        what is there already). `pending` when the back end has, or expects, more than
        this poll took in, so that the next poll may come soon: a poll that must not wait
        holds its caller for a bounded time, however much the network says. */
    Result browse (int timeout);
    void addListener (Listener* listener);

    std::vector<std::string> instanceNames() const;

    /** The entry's value, or one shared empty text when the instance or entry is absent.
        The reference lasts until the next beginBrowsing() or browse(). */
    const std::string& get (const std::string& instance, const std::string& key) const;

    // The rest of the back end's operations, passed through.
    std::string getClassName() const;
    Result announce (unsigned short port, const std::string& instance);
    void withdraw();
    bool isAnnounced() const;
    void endBrowsing();
    bool isBrowsing() const;

    using BackEndFactory = std::function<std::unique_ptr<Impl> (const std::string& name)>;

    /** The back end for a service type: the test back end for TEST_DRIVER, otherwise the
        one that startZeroConf makes, or the none back end when that cannot start. */
    static std::unique_ptr<Impl> chooseBackEnd (const std::string& name, const BackEndFactory& startZeroConf);

    Herald (const Herald&) = delete;
    Herald& operator= (const Herald&) = delete;

private:
    const std::unique_ptr<Impl> impl;
};
}
