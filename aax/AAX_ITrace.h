#pragma once

/** The host's trace, where the bundle reports what the host cannot be told otherwise. */
class AAX_ITrace
{
public:
    virtual ~AAX_ITrace() = default;

    /** One line of text, without a line end. */
    virtual void Write (const char* line) = 0;
};
