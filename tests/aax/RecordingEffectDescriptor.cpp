/*
 * Records each name, category and procedure pointer the plug-in declares. It also keeps ownership
 * of the component descriptors it hands out, so the pointers passed back to AddComponent stay
 * valid for the test to read through components.
 */
#include "RecordingEffectDescriptor.h"

namespace quorvel::test
{
RecordingEffectDescriptor::RecordingEffectDescriptor (bool handsOut)
    : handsOutComponents (handsOut)
{
}

void RecordingEffectDescriptor::AddName (const char* name) { names.emplace_back (name); }
void RecordingEffectDescriptor::AddCategory (uint32_t category) { categories.push_back (category); }
void RecordingEffectDescriptor::AddProcPtr (AAX_CProcPtr proc, AAX_CProcPtrID id) { procedures.push_back ({ id, proc }); }

AAX_IComponentDescriptor* RecordingEffectDescriptor::NewComponentDescriptor()
{
    // Built with false, it answers null, as a host with no component descriptors would.
    if (! handsOutComponents)
        return nullptr;

    created.push_back (std::make_unique<RecordingComponentDescriptor>());
    return created.back().get();
}

void RecordingEffectDescriptor::AddComponent (AAX_IComponentDescriptor* component)
{
    // A component of any other class, or a null one, is recorded as a null entry.
    components.push_back (dynamic_cast<const RecordingComponentDescriptor*> (component));
}
} // namespace quorvel::test
