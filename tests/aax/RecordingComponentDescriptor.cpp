/*
 * Records, in call order, each field a component declares, with its kind, index and size, and
 * keeps the process procedure with its property map. HostAlgorithmContext lays out a context from
 * these fields, and fieldsOf picks out those of one kind.
 */
#include "RecordingComponentDescriptor.h"

namespace quorvel::test
{
// Audio and buffer-length fields carry no size, so 0 is recorded.
void RecordingComponentDescriptor::AddAudioIn (AAX_CFieldIndex field) { fields.push_back ({ FieldKind::audioIn, field, 0 }); }
void RecordingComponentDescriptor::AddAudioOut (AAX_CFieldIndex field) { fields.push_back ({ FieldKind::audioOut, field, 0 }); }
void RecordingComponentDescriptor::AddAudioBufferLength (AAX_CFieldIndex field) { fields.push_back ({ FieldKind::bufferLength, field, 0 }); }
void RecordingComponentDescriptor::AddDataInPort (AAX_CFieldIndex field, uint32_t packetSize) { fields.push_back ({ FieldKind::dataInPort, field, packetSize }); }
void RecordingComponentDescriptor::AddPrivateData (AAX_CFieldIndex field, uint32_t dataSize) { fields.push_back ({ FieldKind::privateData, field, dataSize }); }

AAX_IPropertyMap* RecordingComponentDescriptor::NewPropertyMap()
{
    // The descriptor owns each map it creates, so the pointer handed out stays valid for the
    // descriptor's lifetime.
    propertyMaps.push_back (std::make_unique<RecordingPropertyMap>());
    return propertyMaps.back().get();
}

void RecordingComponentDescriptor::AddProcessProc_Native (AAX_CProcessProc algorithmToRun, AAX_IPropertyMap* properties)
{
    algorithm = algorithmToRun;
    // A map not made by NewPropertyMap casts to nullptr.
    algorithmProperties = dynamic_cast<const RecordingPropertyMap*> (properties);
}

std::vector<RecordingComponentDescriptor::Field> RecordingComponentDescriptor::fieldsOf (FieldKind kind) const
{
    // Returns copies in declaration order, or an empty vector when no field matches.
    std::vector<Field> found;

    for (const auto& field : fields)
        if (field.kind == kind)
            found.push_back (field);

    return found;
}
} // namespace quorvel::test
