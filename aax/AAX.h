#pragma once

#include <cstdint>

// The numbers and types that the plug-in bundle and an AAX host agree on when the host
// asks for the effect descriptions, creates instances and runs their algorithm. Only what
// this bundle uses is declared here.

class AAX_IEffectParameters;
class AAX_IEffectGUI;

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CPropertyID = uint32_t;
using AAX_CPropertyValue = int32_t;
using AAX_CFieldIndex = int32_t;
using AAX_CProcPtrID = int32_t;
using AAX_Feature_UID = AAX_CTypeID;

/** A four-character code as a 32-bit big-endian number: 'juce' is 0x6A756365. */
constexpr AAX_CTypeID AAX_FourCharCode (const char (&code)[5]) noexcept
{
    return (AAX_CTypeID (uint8_t (code[0])) << 24) | (AAX_CTypeID (uint8_t (code[1])) << 16)
         | (AAX_CTypeID (uint8_t (code[2])) << 8) | AAX_CTypeID (uint8_t (code[3]));
}

//==============================================================================
enum AAX_EResult : AAX_Result
{
    AAX_SUCCESS = 0,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_UNKNOWN_EXCEPTION = -20042,

    // Codes of this layer's own, outside the range above.
    AAX_ERROR_INVALID_ARGUMENT = -20901,
    AAX_ERROR_INVALID_CHUNK_ID = -20902
};

/** Ids of the properties that describe one component (one channel configuration). */
enum AAX_EProperty : AAX_CPropertyID
{
    AAX_eProperty_ManufacturerCode = 11,
    AAX_eProperty_PluginCode = 12,
    AAX_eProperty_NativeTypeID = 13,
    AAX_eProperty_AudioSuiteTypeID = 14,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_304 = 304,
    AAX_eProperty_309 = 309
};

/** Channel formats: the upper 16 bits are the format's index, the lower 16 bits its
    channel count. */
enum AAX_EStemFormat : uint32_t
{
    AAX_eStemFormat_Mono = 0x00000001,
    AAX_eStemFormat_Stereo = 0x00010002,
    AAX_eStemFormat_LCR = 0x00020003,
    AAX_eStemFormat_LCRS = 0x00030004,
    AAX_eStemFormat_Quadraphonic = 0x00040004,
    AAX_eStemFormat_5_0 = 0x00050005,
    AAX_eStemFormat_5_1 = 0x00060006,
    AAX_eStemFormat_6_0 = 0x00070006,
    AAX_eStemFormat_6_1 = 0x00080007,
    AAX_eStemFormat_7_0_SDDS = 0x00090007,
    AAX_eStemFormat_7_1_SDDS = 0x000A0008,
    AAX_eStemFormat_7_0 = 0x000B0007,
    AAX_eStemFormat_7_1 = 0x000C0008,
    AAX_eStemFormat_7_0_2 = 0x00140009,
    AAX_eStemFormat_7_1_2 = 0x000D000A,
    AAX_eStemFormat_Ambisonics1 = 0x000E0004,
    AAX_eStemFormat_Ambisonics2 = 0x00120009,
    AAX_eStemFormat_Ambisonics3 = 0x00130010
};

constexpr uint32_t AAX_StemFormatIndex (uint32_t stemFormat) noexcept { return stemFormat >> 16; }

/** The feature whose properties tell which stem formats the host supports. */
constexpr AAX_Feature_UID AAXATTR_ClientFeature_StemFormat = AAX_FourCharCode ("stmf");

/** The support level at which the host answers format by format in the feature's
    property map, and the answer that means "supported". */
constexpr int32_t AAX_eSupportLevel_ByProperty = 4;
constexpr AAX_CPropertyValue AAX_eStemFormatSupported = 2;

//==============================================================================
/** Procedures that the effect registers, and the ids under which it registers them. The
    host converts a registered procedure back to the type that belongs to its id. */
using AAX_CProcPtr = void (*)();
using AAX_CreateEffectParametersProc = AAX_IEffectParameters* (*)();
using AAX_CreateEffectGUIProc = AAX_IEffectGUI* (*)();

enum AAX_EProcPtrID : AAX_CProcPtrID
{
    AAX_eProcPtrID_Create_EffectParameters = 0,
    AAX_eProcPtrID_Create_EffectGUI = 1
};

/** The native algorithm: runs one block for each instance context in
    [instancesBegin, instancesEnd). A context is an array of pointer-sized fields, indexed
    by the field indices that the component declared; the host points each field at the
    data it declared (channel pointers, buffer length, port data, private data). */
using AAX_CProcessProc = void (*) (void* const instancesBegin[], const void* instancesEnd);
