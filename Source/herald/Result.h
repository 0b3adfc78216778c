#pragma once

#include <cstdint>

namespace herald
{
/**
    The outcome of a discovery operation: 0 for success, a negative code for a
    failure of the abstraction or of DNS-SD, or a positive system error number.

    It tests true only for success, through the safe-bool idiom, so that a result
    neither converts to a number by accident nor compares with another result.
*/
class Result
{
public:
    enum : int32_t
    {
        success = 0,
        pending = -1,
        notSupported = -2,
        pollError = -3
    };

    Result (int32_t resultCode = success) noexcept : code (resultCode) {}
    virtual ~Result();

    Result (const Result&) = default;
    Result& operator= (const Result&) = default;

    void bool_true() const {}
    using bool_type = void (Result::*)() const;

    operator bool_type() const noexcept { return code == success ? &Result::bool_true : nullptr; }

    int32_t code;
};
}
