#include "herald/Result.h"

namespace herald
{
// Out of line, so that the class's virtual table has one home.
Result::~Result() = default;
}
