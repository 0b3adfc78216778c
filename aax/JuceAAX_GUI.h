#pragma once

#include "AAX_IEffectGUI.h"
#include "BundleReference.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace AAXClasses
{
class JuceAAX_Processor;

/** The plug-in's view in the host: hosts the editor of the instance it is tied to. Holds
    the framework's GUI support while it lives, as an instance does. */
class JuceAAX_GUI final : public AAX_IEffectGUI
{
public:
    JuceAAX_GUI();
    ~JuceAAX_GUI() override;

    /** The creation procedure that the effect registers. */
    static AAX_IEffectGUI* Create();

    AAX_Result Initialize (AAX_IEffectParameters* effect) override;
    AAX_Result CreateViewContents() override;
    AAX_Result GetViewSize (int32_t* width, int32_t* height) const override;

private:
    // Declared in this order so that the editor goes first, while its processor and the
    // GUI support still exist.
    BundleReference bundleReference;
    juce::ScopedJuceInitialiser_GUI guiSupport;
    JuceAAX_Processor* instance = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (JuceAAX_GUI)
};
} // namespace AAXClasses
