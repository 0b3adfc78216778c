/*
 * Describes the effect to the host. A temporary processor supplies the names. Each pair of input
 * and output stem formats that the host supports and the processor's main buses accept becomes one
 * component. Support comes from the host's stem-format feature when it answers format by format,
 * and otherwise from the format's index. Every component declares the same context fields and the
 * same native algorithm, and differs only in its formats and in the type ids the processor derives
 * for them.
 */
#include "GetEffectDescriptions.h"

#include "AAX_ICollection.h"
#include "AAX_IComponentDescriptor.h"
#include "AAX_IDescriptionHost.h"
#include "AAX_IEffectDescriptor.h"
#include "AAX_IFeatureInfo.h"
#include "AAX_IPropertyMap.h"
#include "Algorithm.h"
#include "JuceAAX_GUI.h"
#include "JuceAAX_Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace AAXClasses
{
/** Every channel format that a component may have, in the order in which they are
    tried. */
constexpr std::array<uint32_t, 18> aaxFormats {
    AAX_eStemFormat_Mono,       AAX_eStemFormat_Stereo,      AAX_eStemFormat_LCR,
    AAX_eStemFormat_LCRS,       AAX_eStemFormat_Quadraphonic, AAX_eStemFormat_5_0,
    AAX_eStemFormat_5_1,        AAX_eStemFormat_6_0,         AAX_eStemFormat_6_1,
    AAX_eStemFormat_7_0_SDDS,   AAX_eStemFormat_7_1_SDDS,    AAX_eStemFormat_7_0,
    AAX_eStemFormat_7_1,        AAX_eStemFormat_7_0_2,       AAX_eStemFormat_7_1_2,
    AAX_eStemFormat_Ambisonics1, AAX_eStemFormat_Ambisonics2, AAX_eStemFormat_Ambisonics3
};

namespace
{
using juce::AudioChannelSet;

// Maps each stem format to the framework's channel set; any value not in the table gives a
// disabled set.
AudioChannelSet channelSetForStemFormat (uint32_t stemFormat)
{
    switch (stemFormat)
    {
        case AAX_eStemFormat_Mono:         return AudioChannelSet::mono();
        case AAX_eStemFormat_Stereo:       return AudioChannelSet::stereo();
        case AAX_eStemFormat_LCR:          return AudioChannelSet::createLCR();
        case AAX_eStemFormat_LCRS:         return AudioChannelSet::createLCRS();
        case AAX_eStemFormat_Quadraphonic: return AudioChannelSet::quadraphonic();
        case AAX_eStemFormat_5_0:          return AudioChannelSet::create5point0();
        case AAX_eStemFormat_5_1:          return AudioChannelSet::create5point1();
        case AAX_eStemFormat_6_0:          return AudioChannelSet::create6point0();
        case AAX_eStemFormat_6_1:          return AudioChannelSet::create6point1();
        case AAX_eStemFormat_7_0_SDDS:     return AudioChannelSet::create7point0SDDS();
        case AAX_eStemFormat_7_1_SDDS:     return AudioChannelSet::create7point1SDDS();
        case AAX_eStemFormat_7_0:          return AudioChannelSet::create7point0();
        case AAX_eStemFormat_7_1:          return AudioChannelSet::create7point1();
        case AAX_eStemFormat_7_0_2:        return AudioChannelSet::create7point0point2();
        case AAX_eStemFormat_7_1_2:        return AudioChannelSet::create7point1point2();
        case AAX_eStemFormat_Ambisonics1:  return AudioChannelSet::ambisonic (1);
        case AAX_eStemFormat_Ambisonics2:  return AudioChannelSet::ambisonic (2);
        case AAX_eStemFormat_Ambisonics3:  return AudioChannelSet::ambisonic (3);
        default:                           return AudioChannelSet::disabled();
    }
}

// Without an answer from the host, every format up to 7.1 counts as supported.
bool isSupportedByIndex (uint32_t stemFormat)
{
    // Compares format indices, not channel counts. The index of 7.1 is 0x000C, so the first
    // thirteen entries of aaxFormats pass, while 7.1.2 (0x000D), first-order ambisonics (0x000E)
    // and 7.0.2 (0x0014) do not.
    return AAX_StemFormatIndex (stemFormat) <= AAX_StemFormatIndex (AAX_eStemFormat_7_1);
}

/** Which of aaxFormats the host supports, by its answers where it gives them. */
std::array<bool, aaxFormats.size()> findHostSupport (const AAX_IFeatureInfo* stemFormatFeatures)
{
    std::unique_ptr<const AAX_IPropertyMap> answers;
    int32_t supportLevel = 0;

    // The host's answers are used only at the by-property support level. A null feature, a failed
    // query or any other level leaves answers null, so every format falls back to the index rule.
    if (stemFormatFeatures != nullptr
        && stemFormatFeatures->SupportLevel (supportLevel) == AAX_SUCCESS
        && supportLevel == AAX_eSupportLevel_ByProperty)
        answers = stemFormatFeatures->AcquireProperties();

    std::array<bool, aaxFormats.size()> supported {};

    for (size_t i = 0; i < aaxFormats.size(); ++i)
    {
        // First-order ambisonics has no answer of its own: the second-order one stands for it.
        const auto askedFormat = aaxFormats[i] == AAX_eStemFormat_Ambisonics1 ? AAX_eStemFormat_Ambisonics2
                                                                              : aaxFormats[i];
        AAX_CPropertyValue answer = 0;

        // A format with no entry in the map also falls back to the index rule. An entry counts as
        // support only when its value equals the supported answer exactly.
        if (answers != nullptr && answers->GetProperty (askedFormat, &answer))
            supported[i] = answer == AAX_eStemFormatSupported;
        else
            supported[i] = isSupportedByIndex (aaxFormats[i]);
    }

    return supported;
}

// A processor with no input bus or no output bus accepts no pair. Otherwise its current layout is
// copied and only bus 0 on each side is replaced, so the processor judges the new main pair
// alongside its other buses unchanged.
bool acceptsMainBuses (const juce::AudioProcessor& processor, const AudioChannelSet& input, const AudioChannelSet& output)
{
    if (processor.getBusCount (true) == 0 || processor.getBusCount (false) == 0)
        return false;

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = input;
    layout.outputBuses.getReference (0) = output;
    return processor.checkBusesLayoutSupported (layout);
}

void addNames (AAX_IEffectDescriptor& effect, const juce::AudioProcessor& processor)
{
    // The product name goes first. Later duplicates are dropped, compared with case, so an
    // alternate name equal to the product name is not added twice.
    auto names = processor.getAlternateDisplayNames();
    names.insert (0, JucePlugin_Name);
    names.removeDuplicates (false);

    for (const auto& name : names)
        effect.AddName (name.toRawUTF8());
}

// The indices come from AlgorithmField, which is how algorithmProcessCallback finds each field in
// a context; each private block is one pointer wide, the size that privateData reads.
void declareFields (AAX_IComponentDescriptor& component)
{
    component.AddAudioIn (inputChannels);
    component.AddAudioOut (outputChannels);
    component.AddAudioBufferLength (bufferLength);
    component.AddDataInPort (bypass, sizeof (int32_t));
    component.AddPrivateData (pluginInstance, sizeof (void*));
    component.AddPrivateData (pluginProcessor, sizeof (void*));
    component.AddPrivateData (meterTapBuffers, sizeof (void*));
    component.AddPrivateData (sideChainBuffers, sizeof (void*));
}

void addComponent (AAX_IEffectDescriptor& effect, const juce::AudioProcessor& processor,
                   uint32_t inputFormat, uint32_t outputFormat)
{
    // If the host returns a null descriptor or a null property map, the function returns and this
    // component is never added to the effect.
    auto* component = effect.NewComponentDescriptor();

    if (component == nullptr)
        return;

    declareFields (*component);

    auto* properties = component->NewPropertyMap();

    if (properties == nullptr)
        return;

    const auto input = channelSetForStemFormat (inputFormat);
    const auto output = channelSetForStemFormat (outputFormat);

    properties->AddProperty (AAX_eProperty_ManufacturerCode, JucePlugin_AAXManufacturerCode);
    properties->AddProperty (AAX_eProperty_PluginCode, JucePlugin_AAXProductId);
    properties->AddProperty (AAX_eProperty_CanBypass, 1);
    properties->AddProperty (AAX_eProperty_InputStemFormat, (AAX_CPropertyValue) inputFormat);
    properties->AddProperty (AAX_eProperty_OutputStemFormat, (AAX_CPropertyValue) outputFormat);
    // The processor derives the native and the AudioSuite type ids from this component's main-bus
    // pair; the last argument selects AudioSuite.
    properties->AddProperty (AAX_eProperty_NativeTypeID, processor.getAAXPluginIDForMainBusConfig (input, output, false));
    properties->AddProperty (AAX_eProperty_AudioSuiteTypeID, processor.getAAXPluginIDForMainBusConfig (input, output, true));
    properties->AddProperty (AAX_eProperty_304, 1);
    properties->AddProperty (AAX_eProperty_309, 1);

    // Every component registers the same algorithm, tied to this component's own property map.
    component->AddProcessProc_Native (algorithmProcessCallback, properties);
    effect.AddComponent (component);
}

void addChannelConfigurations (AAX_IEffectDescriptor& effect, const juce::AudioProcessor& processor,
                               const AAX_IFeatureInfo* stemFormatFeatures)
{
    const auto hostSupport = findHostSupport (stemFormatFeatures);

    // Tries every input/output pair in aaxFormats order. With all eighteen formats supported, that
    // is 324 checks of the processor, each adding at most one component.
    for (size_t in = 0; in < aaxFormats.size(); ++in)
    {
        if (! hostSupport[in])
            continue;

        for (size_t out = 0; out < aaxFormats.size(); ++out)
            if (hostSupport[out]
                && acceptsMainBuses (processor, channelSetForStemFormat (aaxFormats[in]), channelSetForStemFormat (aaxFormats[out])))
                addComponent (effect, processor, aaxFormats[in], aaxFormats[out]);
    }
}
} // namespace
} // namespace AAXClasses

AAX_Result GetEffectDescriptions (AAX_ICollection* collection)
{
    using namespace AAXClasses;

    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Hosts ask for descriptions before any instance exists, when nothing else has
    // started the framework's message manager yet.
    const juce::ScopedJuceInitialiser_GUI guiSupport;

    // Stays null when the collection has no description host or the host offers no feature
    // information; the index rule then decides every format.
    std::unique_ptr<const AAX_IFeatureInfo> stemFormatFeatures;

    if (auto* host = collection->DescriptionHost())
        stemFormatFeatures = host->AcquireFeatureProperties (AAXATTR_ClientFeature_StemFormat);

    auto* effect = collection->NewDescriptor();

    if (effect == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    {
        // Scoped to this block, so the processor is destroyed before the collection is filled. The
        // names and the channel configurations are taken from it while it exists.
        const auto processor = JuceAAX_Processor::createPluginInstance();

        addNames (*effect, *processor);
        effect->AddCategory (JucePlugin_AAXCategory);
        // The creation procedures for the view and the instance, under the same ids that
        // ACFGetClassFactory answers.
        effect->AddProcPtr (reinterpret_cast<AAX_CProcPtr> (&JuceAAX_GUI::Create), AAX_eProcPtrID_Create_EffectGUI);
        effect->AddProcPtr (reinterpret_cast<AAX_CProcPtr> (&JuceAAX_Processor::Create), AAX_eProcPtrID_Create_EffectParameters);
        addChannelConfigurations (*effect, *processor, stemFormatFeatures.get());
    }

    collection->AddEffect (JUCE_STRINGIFY (JucePlugin_AAXIdentifier), effect);
    collection->SetManufacturerName (JucePlugin_Manufacturer);
    collection->AddPackageName (JucePlugin_Desc);
    collection->AddPackageName (JucePlugin_Name);
    collection->SetPackageVersion (JucePlugin_VersionCode);
    return AAX_SUCCESS;
}
