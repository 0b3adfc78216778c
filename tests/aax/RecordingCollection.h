/*
 * Declares the collection the tests pass to the bundle's registration entry point. It records the
 * effects, manufacturer name, package names and version it is given. Behaviour lets a test
 * withhold the description host or either kind of descriptor.
 */
#pragma once

#include "AAX_ICollection.h"
#include "RecordingEffectDescriptor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test
{
/** A collection that records what the bundle describes to it. */
class RecordingCollection : public AAX_ICollection
{
public:
    struct Behaviour
    {
        AAX_IDescriptionHost* descriptionHost = nullptr;
        bool handsOutEffectDescriptors = true;
        bool handsOutComponentDescriptors = true;
    };

    RecordingCollection();
    explicit RecordingCollection (Behaviour behaviour);

    AAX_IDescriptionHost* DescriptionHost() override;
    AAX_IEffectDescriptor* NewDescriptor() override;
    void AddEffect (const char* effectIdentifier, AAX_IEffectDescriptor* effect) override;
    void SetManufacturerName (const char* name) override;
    void AddPackageName (const char* name) override;
    void SetPackageVersion (uint32_t version) override;

    // effect is null when the bundle added a descriptor that this collection did not create.
    struct AddedEffect
    {
        std::string identifier;
        const RecordingEffectDescriptor* effect;
    };

    std::vector<AddedEffect> effects;
    // These stay empty until the bundle sets them, so a test can tell an unset value from an empty
    // one.
    std::optional<std::string> manufacturerName;
    std::vector<std::string> packageNames;
    std::optional<uint32_t> packageVersion;

private:
    Behaviour behaviour;
    std::vector<std::unique_ptr<RecordingEffectDescriptor>> created;
};
} // namespace quorvel::test
