#pragma once

// The controls that the instrumented bundle exports next to its entry points. Its plug-in
// factory is linked in place of the plug-in's own (with the linker's --wrap), counts the
// processors it constructs and can be told to fail instead. It can also ask the bundle's
// own copy of discovery's host-name resolver for a name, as an instance's discovery
// does once the host runs its message loop, which the test host does not.

#define QUORVEL_INSTRUMENTED_EXPORT __attribute__ ((visibility ("default")))

extern "C"
{
    enum QuorvelConstructionFailure
    {
        quorvelConstructNormally = 0,
        quorvelThrowStdException = 1, // a std::runtime_error with the text below
        quorvelThrowOtherException = 2 // an exception of no standard type
    };

    /** How every later construction goes. */
    QUORVEL_INSTRUMENTED_EXPORT void quorvelInstrumentedSetConstructionFailure (int failure);

    /** Constructions begun so far, failed ones included. */
    QUORVEL_INSTRUMENTED_EXPORT int quorvelInstrumentedConstructionCount();

    /** Processors constructed so far that the framework marked as running in an AAX host. */
    QUORVEL_INSTRUMENTED_EXPORT int quorvelInstrumentedAAXProcessorCount();

    /** Asks the bundle's resolver for hostName's address; 1 when it was known already. */
    QUORVEL_INSTRUMENTED_EXPORT int quorvelInstrumentedLookUpHostName (const char* hostName);
}

#define QUORVEL_INSTRUMENTED_FAILURE_TEXT "cannot create the link's context"
