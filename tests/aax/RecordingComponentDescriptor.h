#pragma once

#include "AAX_IComponentDescriptor.h"
#include "RecordingPropertyMap.h"

#include <memory>
#include <vector>

namespace quorvel::test
{
/** A component descriptor that records the fields, property maps and algorithm declared
    on it. */
class RecordingComponentDescriptor : public AAX_IComponentDescriptor
{
public:
    enum class FieldKind { audioIn, audioOut, bufferLength, dataInPort, privateData };

    struct Field
    {
        FieldKind kind;
        AAX_CFieldIndex index;
        uint32_t size;
    };

    void AddAudioIn (AAX_CFieldIndex field) override;
    void AddAudioOut (AAX_CFieldIndex field) override;
    void AddAudioBufferLength (AAX_CFieldIndex field) override;
    void AddDataInPort (AAX_CFieldIndex field, uint32_t packetSize) override;
    void AddPrivateData (AAX_CFieldIndex field, uint32_t dataSize) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    void AddProcessProc_Native (AAX_CProcessProc algorithm, AAX_IPropertyMap* properties) override;

    std::vector<Field> fields;
    AAX_CProcessProc algorithm = nullptr;
    const RecordingPropertyMap* algorithmProperties = nullptr;

    /** The fields of one kind, in the order they were declared. */
    std::vector<Field> fieldsOf (FieldKind kind) const;

private:
    std::vector<std::unique_ptr<RecordingPropertyMap>> propertyMaps;
};
} // namespace quorvel::test
