#pragma once

#include <string>

namespace herald
{
/**
    Told of every instance that browsing finds or loses. Each call comes after the
    instance table has been changed, so a listener that reads the table sees it.
*/
class Listener
{
public:
    virtual ~Listener() = default;

    virtual void instanceAdded (const std::string& instance) = 0;
    virtual void instanceRemoved (const std::string& instance) = 0;
};
}
