/*
 * Stores each call from the bundle in the public members, while Behaviour decides what the
 * collection hands back.
 */
#include "RecordingCollection.h"

namespace quorvel::test
{
RecordingCollection::RecordingCollection() = default;

RecordingCollection::RecordingCollection (Behaviour behaviourToUse)
    : behaviour (behaviourToUse)
{
}

AAX_IDescriptionHost* RecordingCollection::DescriptionHost() { return behaviour.descriptionHost; }

AAX_IEffectDescriptor* RecordingCollection::NewDescriptor()
{
    // With effect descriptors switched off, every call returns nullptr to the bundle.
    if (! behaviour.handsOutEffectDescriptors)
        return nullptr;

    // The collection owns every descriptor it creates, so pointers kept in effects stay valid for
    // its lifetime.
    created.push_back (std::make_unique<RecordingEffectDescriptor> (behaviour.handsOutComponentDescriptors));
    return created.back().get();
}

void RecordingCollection::AddEffect (const char* effectIdentifier, AAX_IEffectDescriptor* effect)
{
    // A descriptor this collection did not create casts to nullptr, yet the effect is still
    // recorded with its identifier.
    effects.push_back ({ effectIdentifier, dynamic_cast<const RecordingEffectDescriptor*> (effect) });
}

void RecordingCollection::SetManufacturerName (const char* name) { manufacturerName = name; }
void RecordingCollection::AddPackageName (const char* name) { packageNames.emplace_back (name); }
void RecordingCollection::SetPackageVersion (uint32_t version) { packageVersion = version; }
} // namespace quorvel::test
