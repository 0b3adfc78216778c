#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zundo
{
/** The plug-in's own dark look. */
class LookAndFeel_Zundo : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_Zundo();
    ~LookAndFeel_Zundo() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Zundo)
};
} // namespace Zundo
