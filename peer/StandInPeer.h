#pragma once

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>

/**
    The peer's side of the link, without the peer: binds a subscriber on <address>:6512
    and a publisher on <address>:6513, prints every message the plug-in sends, and
    publishes one project path as the project it has open.
*/
class StandInPeer
{
public:
    struct Options
    {
        std::string address = "127.0.0.1";
        std::string projectPath;
        std::chrono::milliseconds publishInterval { 3000 };
    };

    /** Thrown by the constructor when one of the two ports cannot be bound. */
    class BindError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /** Binds both ports at once, so that a bad address fails before anything runs. */
    StandInPeer (Options options, std::ostream& output);
    ~StandInPeer();

    StandInPeer (const StandInPeer&) = delete;
    StandInPeer& operator= (const StandInPeer&) = delete;

    /** Receives and prints, and publishes the project on start, after every open-project
        request and every publish interval, until stop is raised. */
    void run (const std::atomic<bool>& stop);

    /** One line that says what a received message is; bytes that could steer a
        terminal are written as \xNN. */
    static std::string describe (const void* data, std::size_t size);

private:
    void bind (zmq::socket_t& socket, int port);
    void publishCurrentProject();
    void receiveOne();

    Options options;
    std::ostream& output;
    zmq::context_t context;
    zmq::socket_t receiver;
    zmq::socket_t publisher;
};
