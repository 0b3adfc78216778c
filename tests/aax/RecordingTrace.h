#pragma once

#include "AAX_ITrace.h"

#include <string>
#include <vector>

namespace quorvel::test
{
/** The host's trace, kept line by line. */
class RecordingTrace : public AAX_ITrace
{
public:
    void Write (const char* line) override { lines.emplace_back (line); }

    std::vector<std::string> lines;
};
} // namespace quorvel::test
