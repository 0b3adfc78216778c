/*
 * Test helpers that keep every herald::Listener notification as an Event (added or removed, plus
 * the instance name). added() and removed() build the Events that tests expect. PrintTo lets
 * googletest show a failed comparison as added("name").
 */
#pragma once

#include "herald/Listener.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace herald_tests
{
struct Event
{
    bool added;
    std::string instance;

    bool operator== (const Event& other) const { return added == other.added && instance == other.instance; }
};

inline void PrintTo (const Event& event, std::ostream* os)
{
    *os << (event.added ? "added(" : "removed(") << '"' << event.instance << "\")";
}

inline Event added (std::string instance) { return { true, std::move (instance) }; }
inline Event removed (std::string instance) { return { false, std::move (instance) }; }

/** Keeps every notification in order; onEvent, when set, runs inside the call. */
class RecordingListener : public herald::Listener
{
public:
    void instanceAdded (const std::string& instance) override { record ({ true, instance }); }
    void instanceRemoved (const std::string& instance) override { record ({ false, instance }); }

    std::vector<Event> events;
    std::function<void (const Event&)> onEvent;

private:
    void record (Event event)
    {
        /* The event is stored before onEvent runs, so a callback that reads events already finds
           its own event last. */
        events.push_back (std::move (event));
        if (onEvent)
            onEvent (events.back());
    }
};
}
