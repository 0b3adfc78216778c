#pragma once

#include "AAX_IEffectDescriptor.h"
#include "RecordingComponentDescriptor.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::test
{
/** An effect descriptor that records what the plug-in declares on it. */
class RecordingEffectDescriptor : public AAX_IEffectDescriptor
{
public:
    /** A descriptor that hands out no component descriptors models a host that has none. */
    explicit RecordingEffectDescriptor (bool handsOutComponents = true);

    void AddName (const char* name) override;
    void AddCategory (uint32_t category) override;
    void AddProcPtr (AAX_CProcPtr procedure, AAX_CProcPtrID id) override;
    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    void AddComponent (AAX_IComponentDescriptor* component) override;

    struct Procedure
    {
        AAX_CProcPtrID id;
        AAX_CProcPtr procedure;
    };

    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<Procedure> procedures;
    std::vector<const RecordingComponentDescriptor*> components;

    /** The procedure registered under the id, converted to its type; null if none. */
    template <typename ProcedureType>
    ProcedureType procedure (AAX_CProcPtrID id) const
    {
        for (const auto& p : procedures)
            if (p.id == id)
                return reinterpret_cast<ProcedureType> (p.procedure);
        return nullptr;
    }

private:
    bool handsOutComponents;
    std::vector<std::unique_ptr<RecordingComponentDescriptor>> created;
};
} // namespace quorvel::test
