#include "LookAndFeel_Zundo.h"

namespace Zundo
{
LookAndFeel_Zundo::LookAndFeel_Zundo() = default;
LookAndFeel_Zundo::~LookAndFeel_Zundo() = default;
} // namespace Zundo
