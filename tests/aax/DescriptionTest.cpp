/*
 * Registers the bundle against a recording collection and checks what it describes. HostBehaviours
 * runs one check for each way a host can behave: with or without a description host, with various
 * stem-format feature answers, or with no component descriptors handed out. Each case expects
 * either exactly the stereo component, with its properties, or no component, while the effect
 * itself is always added. The AAXDescription fixture checks the identity, the declared fields,
 * which stem formats are looked up and the failures without effect descriptors or without a
 * collection. Each test gets a freshly constructed fixture, and with it its own AAXBundle.
 */
#include <gtest/gtest.h>

#include "AAXBundle.h"
#include "RecordingCollection.h"
#include "RecordingTrace.h"
#include "StemFormatHost.h"

#include <algorithm>
#include <optional>
#include <set>

namespace
{
using namespace quorvel::test;
using Entry = RecordingPropertyMap::Entry;

const std::string bundlePath { QUORVEL_AAX_BUNDLE_PATH };

constexpr AAX_CPropertyValue stereo = 0x00010002;
constexpr AAX_CPropertyValue ambisonicsOrder1 = 0x000E0004;

// The host's own list of the formats a component may have.
const std::vector<AAX_CPropertyID> everyStemFormat {
    0x00000001, 0x00010002, 0x00020003, 0x00030004, 0x00040004, 0x00050005,
    0x00060006, 0x00070006, 0x00080007, 0x00090007, 0x000A0008, 0x000B0007,
    0x000C0008, 0x00140009, 0x000D000A, 0x000E0004, 0x00120009, 0x00130010
};

// Compared as a vector, so both the entries and their order must match.
const std::vector<Entry> stereoComponentProperties {
    { 11, 0x5A756E70 }, // manufacturer code 'Zunp'
    { 12, 0x5176726C }, // plug-in code 'Qvrl'
    { 60, 1 },          // bypass allowed
    { 51, stereo },     // input stem format
    { 52, stereo },     // output stem format
    { 13, 0x6A636363 }, // native type id 'jccc'
    { 14, 0x6A796363 }, // AudioSuite type id 'jycc'
    { 304, 1 },
    { 309, 1 }
};

// Answers every listed stem format with the same value.
std::vector<Entry> everyFormatAnswered (AAX_CPropertyValue answer)
{
    std::vector<Entry> entries;
    for (auto format : everyStemFormat)
        entries.emplace_back (format, answer);
    return entries;
}

StemFormatAnswers answers (int32_t level, std::vector<Entry> entries)
{
    StemFormatAnswers a;
    a.supportLevel = level;
    a.entries = std::move (entries);
    return a;
}

//==============================================================================
struct HostBehaviour
{
    const char* name;
    bool hasDescriptionHost;
    std::optional<StemFormatAnswers> stemFormats; // none: the host offers no feature information
    bool handsOutComponentDescriptors;
    bool receivesStereoComponent;
};

// Lets gtest print a parameter by its name.
void PrintTo (const HostBehaviour& c, std::ostream* os) { *os << c.name; }

class HostBehaviours : public testing::TestWithParam<HostBehaviour>
{
protected:
    AAXBundle bundle { bundlePath };
};

TEST_P (HostBehaviours, ReceiveTheComponentsTheyCanRun)
{
    const auto& behaviour = GetParam();
    auto host = behaviour.stemFormats ? StemFormatHost (*behaviour.stemFormats) : StemFormatHost();
    // The host is passed only when the behaviour has a description host; the second field allows
    // effect descriptors, and the third decides whether component descriptors are handed out.
    RecordingCollection collection ({ behaviour.hasDescriptionHost ? &host : nullptr, true, behaviour.handsOutComponentDescriptors });
    RecordingTrace trace;

    ASSERT_EQ (bundle.registerPlugin (&collection, &trace), AAX_SUCCESS);
    EXPECT_TRUE (trace.lines.empty());
    // Checked even when the host was never passed, in which case nothing was handed out and the
    // count stays zero.
    EXPECT_EQ (host.ledger().unreleasedObjects, 0) << "feature information or its properties not released";

    // Without a component the effect is still added, with its names and procedures.
    ASSERT_EQ (collection.effects.size(), 1u);
    const auto& effect = *collection.effects[0].effect;
    EXPECT_EQ (effect.names, std::vector<std::string> { "Quorvel" });
    EXPECT_EQ (effect.procedures.size(), 2u);

    if (! behaviour.receivesStereoComponent)
    {
        EXPECT_TRUE (effect.components.empty());
        return;
    }

    ASSERT_EQ (effect.components.size(), 1u);
    const auto* component = effect.components[0];
    ASSERT_NE (component, nullptr);
    ASSERT_NE (component->algorithmProperties, nullptr);
    EXPECT_EQ (component->algorithmProperties->entries(), stereoComponentProperties);
    EXPECT_NE (component->algorithm, nullptr);
}

// Only a level-4 stereo answer of 1 or 3, or a collection that hands out no component descriptors,
// loses the component. A failing support-level query, a level below 4, no stereo entry, no
// property map, no feature information or no description host all keep it.
INSTANTIATE_TEST_SUITE_P (
    AAXDescription, HostBehaviours,
    testing::Values (
        HostBehaviour { "NoDescriptionHost", false, std::nullopt, true, true },
        HostBehaviour { "NoStemFormatFeatureInfo", true, std::nullopt, true, true },
        HostBehaviour { "SupportLevelFails", true, [] { auto a = answers (4, { { stereo, 1 } }); a.supportLevelResult = -1; return a; }(), true, true },
        HostBehaviour { "LevelBelow4IgnoresTheAnswers", true, answers (3, { { stereo, 1 } }), true, true },
        HostBehaviour { "Level4StereoAnswered2", true, answers (4, { { stereo, 2 } }), true, true },
        HostBehaviour { "Level4StereoAnswered1", true, answers (4, { { stereo, 1 } }), true, false },
        HostBehaviour { "Level4StereoAnswered3", true, answers (4, { { stereo, 3 } }), true, false },
        HostBehaviour { "Level4NoEntryForStereoFallsBackToIndexRule", true, answers (4, { { 0x00000001, 2 }, { 0x00050005, 1 } }), true, true },
        HostBehaviour { "Level4NoPropertyMap", true, [] { auto a = answers (4, {}); a.hasPropertyMap = false; return a; }(), true, true },
        HostBehaviour { "Level4EveryFormatSupported", true, answers (4, everyFormatAnswered (2)), true, true },
        HostBehaviour { "NoComponentDescriptors", false, std::nullopt, false, false }),
    [] (const testing::TestParamInfo<HostBehaviour>& p) { return std::string (p.param.name); });

//==============================================================================
class AAXDescription : public testing::Test
{
protected:
    AAXBundle bundle { bundlePath };
};

TEST_F (AAXDescription, RegistersTheEffectUnderItsIdentity)
{
    RecordingCollection collection;
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);

    ASSERT_EQ (collection.effects.size(), 1u);
    EXPECT_EQ (collection.effects[0].identifier, "com.Tarnwick.Quorvel");
    EXPECT_EQ (collection.manufacturerName, "Tarnwick");
    EXPECT_EQ (collection.packageNames, (std::vector<std::string> { "Quorvel", "Quorvel" }));
    // The package version is expected as the single number 0x00020100.
    EXPECT_EQ (collection.packageVersion, 0x00020100u);

    const auto& effect = *collection.effects[0].effect;
    EXPECT_EQ (effect.names, std::vector<std::string> { "Quorvel" });
    EXPECT_EQ (effect.categories, std::vector<uint32_t> { 0 });
    ASSERT_EQ (effect.procedures.size(), 2u);
    // Two distinct procedures are registered, with id 1 first and id 0 second.
    EXPECT_EQ (effect.procedures[0].id, 1);
    EXPECT_EQ (effect.procedures[1].id, 0);
    EXPECT_NE (effect.procedures[0].procedure, nullptr);
    EXPECT_NE (effect.procedures[1].procedure, nullptr);
    EXPECT_NE (effect.procedures[0].procedure, effect.procedures[1].procedure);
}

TEST_F (AAXDescription, DeclaresTheFieldsTheAlgorithmNeeds)
{
    using Kind = RecordingComponentDescriptor::FieldKind;
    RecordingCollection collection;
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);
    ASSERT_EQ (collection.effects.at (0).effect->components.size(), 1u);
    const auto& component = *collection.effects[0].effect->components[0];

    EXPECT_EQ (component.fieldsOf (Kind::audioIn).size(), 1u);
    EXPECT_EQ (component.fieldsOf (Kind::audioOut).size(), 1u);
    EXPECT_EQ (component.fieldsOf (Kind::bufferLength).size(), 1u);
    ASSERT_EQ (component.fieldsOf (Kind::dataInPort).size(), 1u);
    EXPECT_EQ (component.fieldsOf (Kind::dataInPort)[0].size, 4u);
    // Four private-data fields, beside one field for each of the other kinds.
    EXPECT_EQ (component.fieldsOf (Kind::privateData).size(), 4u);

    // Field indices must be unique across every kind; a repeat fails with its index.
    std::set<AAX_CFieldIndex> indices;
    for (const auto& field : component.fields)
        EXPECT_TRUE (indices.insert (field.index).second) << "field index " << field.index << " declared twice";
}

TEST_F (AAXDescription, AsksForFirstOrderAmbisonicsUnderTheSecondOrderCode)
{
    StemFormatHost host (answers (4, everyFormatAnswered (2)));
    RecordingCollection collection ({ &host, true, true });
    ASSERT_EQ (bundle.registerPlugin (&collection, nullptr), AAX_SUCCESS);

    const auto& lookups = host.ledger().lookups;
    // A lookup repeated or made in another order still counts once, because sets are compared.
    std::set<AAX_CPropertyID> asked (lookups.begin(), lookups.end());
    std::set<AAX_CPropertyID> expected (everyStemFormat.begin(), everyStemFormat.end());
    // The first-order ambisonics code must be missing from the lookups, while every other listed
    // format must be asked for.
    expected.erase ((AAX_CPropertyID) ambisonicsOrder1);

    EXPECT_EQ (asked, expected);
}

TEST_F (AAXDescription, ACollectionWithoutEffectDescriptorsGetsNothing)
{
    StemFormatHost host (answers (4, { { stereo, 2 } }));
    RecordingCollection collection ({ &host, false, true });
    RecordingTrace trace;

    // Without effect descriptors registration fails, and nothing is recorded: no effect,
    // manufacturer, package names, version or trace line, and every host object is released.
    EXPECT_EQ (bundle.registerPlugin (&collection, &trace), AAX_ERROR_NULL_OBJECT);
    EXPECT_TRUE (collection.effects.empty());
    EXPECT_FALSE (collection.manufacturerName.has_value());
    EXPECT_TRUE (collection.packageNames.empty());
    EXPECT_FALSE (collection.packageVersion.has_value());
    EXPECT_TRUE (trace.lines.empty());
    EXPECT_EQ (host.ledger().unreleasedObjects, 0);
}

TEST_F (AAXDescription, NoCollectionIsANullObject)
{
    // A null collection fails with the same error code.
    EXPECT_EQ (bundle.registerPlugin (nullptr, nullptr), AAX_ERROR_NULL_OBJECT);
}
} // namespace
