// The values PICam publishes for the codes the driver passes to the library
// and reads back: a code that drifts from the vendor's would ask the camera
// for another parameter, or read an access or a type the wrong way round.
#include <gtest/gtest.h>

#include "cameras/picam/PicamApi.h"

using namespace picam;

namespace {

struct Published {
  const char* name;
  int ours;
  int vendors;
};

void ExpectPublished(std::initializer_list<Published> values) {
  for (const auto& v : values) EXPECT_EQ(v.ours, v.vendors) << v.name;
}

TEST(PicamPublishedValues, ValueAccessAndTheTypesOfAParameter) {
  ExpectPublished({
      {"ValueAccess_ReadOnly", PicamValueAccess_ReadOnly, 1},
      {"ValueAccess_ReadWrite", PicamValueAccess_ReadWrite, 2},
      {"ValueAccess_ReadWriteTrivial", PicamValueAccess_ReadWriteTrivial, 3},
      {"ValueType_Integer", PicamValueType_Integer, 1},
      {"ValueType_FloatingPoint", PicamValueType_FloatingPoint, 2},
      {"ValueType_Boolean", PicamValueType_Boolean, 3},
      {"ValueType_Enumeration", PicamValueType_Enumeration, 4},
      {"ValueType_Rois", PicamValueType_Rois, 5},
      {"ValueType_LargeInteger", PicamValueType_LargeInteger, 6},
      {"ConstraintType_None", PicamConstraintType_None, 1},
      {"ConstraintType_Range", PicamConstraintType_Range, 2},
      {"ConstraintType_Collection", PicamConstraintType_Collection, 3},
      {"ConstraintType_Rois", PicamConstraintType_Rois, 4},
  });
}

TEST(PicamPublishedValues, EnumeratedTypes) {
  ExpectPublished({
      {"Error", PicamEnumeratedType_Error, 1},
      {"Model", PicamEnumeratedType_Model, 2},
      {"Parameter", PicamEnumeratedType_Parameter, 6},
      {"AdcAnalogGain", PicamEnumeratedType_AdcAnalogGain, 7},
      {"AdcQuality", PicamEnumeratedType_AdcQuality, 8},
      {"OutputSignal", PicamEnumeratedType_OutputSignal, 11},
      {"ReadoutControlMode", PicamEnumeratedType_ReadoutControlMode, 13},
      {"SensorTemperatureStatus", PicamEnumeratedType_SensorTemperatureStatus, 14},
      {"ShutterTimingMode", PicamEnumeratedType_ShutterTimingMode, 16},
      {"TimeStampsMask", PicamEnumeratedType_TimeStampsMask, 17},
      {"EnumeratedType", PicamEnumeratedType_EnumeratedType, 29},
  });
}

TEST(PicamPublishedValues, ErrorCodes) {
  ExpectPublished({
      {"None", PicamError_None, 0},
      {"LibraryNotInitialized", PicamError_LibraryNotInitialized, 1},
      {"InvalidParameterValue", PicamError_InvalidParameterValue, 2},
      {"UnexpectedNullPointer", PicamError_UnexpectedNullPointer, 3},
      {"UnexpectedError", PicamError_UnexpectedError, 4},
      {"LibraryAlreadyInitialized", PicamError_LibraryAlreadyInitialized, 5},
      {"CameraAlreadyOpened", PicamError_CameraAlreadyOpened, 7},
      {"InvalidCameraID", PicamError_InvalidCameraID, 8},
      {"InvalidHandle", PicamError_InvalidHandle, 9},
      {"ParameterValueIsReadOnly", PicamError_ParameterValueIsReadOnly, 10},
      {"ParameterDoesNotExist", PicamError_ParameterDoesNotExist, 12},
      {"DeviceCommunicationFailed", PicamError_DeviceCommunicationFailed, 15},
      {"EnumerationValueNotDefined", PicamError_EnumerationValueNotDefined, 17},
      {"AcquisitionInProgress", PicamError_AcquisitionInProgress, 20},
      {"AcquisitionNotInProgress", PicamError_AcquisitionNotInProgress, 27},
      {"InvalidAcquisitionBuffer", PicamError_InvalidAcquisitionBuffer, 30},
      {"InvalidPointer", PicamError_InvalidPointer, 35},
  });
}

TEST(PicamPublishedValues, OutputSignalsAndOrientation) {
  ExpectPublished({
      {"OutputSignal_AlwaysLow", PicamOutputSignal_AlwaysLow, 4},
      {"OutputSignal_AlwaysHigh", PicamOutputSignal_AlwaysHigh, 5},
      {"FlippedHorizontally", PicamOrientationMask_FlippedHorizontally, 0x1},
      {"FlippedVertically", PicamOrientationMask_FlippedVertically, 0x2},
  });
}

// A parameter's code is its constraint type << 24, its value type << 16
// and its number, as the vendor's header builds it.
TEST(PicamPublishedValues, ParameterCodes) {
  constexpr auto code = [](int constraint, int value, int number) {
    return (constraint << 24) + (value << 16) + number;
  };
  constexpr int None = 1, Range = 2, Collection = 3, Rois = 4;
  constexpr int Integer = 1, Floating = 2, Boolean = 3, Enumeration = 4, RoisValue = 5, Large = 6;
  ExpectPublished({
      {"SensorTemperatureSetPoint", PicamParameter_SensorTemperatureSetPoint,
       code(Range, Floating, 14)},
      {"SensorTemperatureReading", PicamParameter_SensorTemperatureReading,
       code(None, Floating, 15)},
      {"SensorTemperatureStatus", PicamParameter_SensorTemperatureStatus,
       code(None, Enumeration, 16)},
      {"ExposureTime", PicamParameter_ExposureTime, code(Range, Floating, 23)},
      {"ShutterTimingMode", PicamParameter_ShutterTimingMode, code(Collection, Enumeration, 24)},
      {"ShutterClosingDelay", PicamParameter_ShutterClosingDelay, code(Range, Floating, 25)},
      {"ReadoutControlMode", PicamParameter_ReadoutControlMode, code(Collection, Enumeration, 26)},
      {"ReadoutTimeCalculation", PicamParameter_ReadoutTimeCalculation, code(None, Floating, 27)},
      {"OutputSignal", PicamParameter_OutputSignal, code(Collection, Enumeration, 32)},
      {"AdcSpeed", PicamParameter_AdcSpeed, code(Collection, Floating, 33)},
      {"AdcBitDepth", PicamParameter_AdcBitDepth, code(Collection, Integer, 34)},
      {"AdcAnalogGain", PicamParameter_AdcAnalogGain, code(Collection, Enumeration, 35)},
      {"AdcQuality", PicamParameter_AdcQuality, code(Collection, Enumeration, 36)},
      {"Rois", PicamParameter_Rois, code(Rois, RoisValue, 37)},
      {"ReadoutCount", PicamParameter_ReadoutCount, code(Range, Large, 40)},
      {"FrameSize", PicamParameter_FrameSize, code(None, Integer, 42)},
      {"FrameStride", PicamParameter_FrameStride, code(None, Integer, 43)},
      {"FramesPerReadout", PicamParameter_FramesPerReadout, code(None, Integer, 44)},
      {"ReadoutStride", PicamParameter_ReadoutStride, code(None, Integer, 45)},
      {"ShutterOpeningDelay", PicamParameter_ShutterOpeningDelay, code(Range, Floating, 46)},
      {"InvertOutputSignal", PicamParameter_InvertOutputSignal, code(Collection, Boolean, 52)},
      {"AdcEMGain", PicamParameter_AdcEMGain, code(Range, Integer, 53)},
      {"ReadoutOrientation", PicamParameter_ReadoutOrientation, code(None, Enumeration, 54)},
      {"SensorActiveWidth", PicamParameter_SensorActiveWidth, code(None, Integer, 59)},
      {"SensorActiveHeight", PicamParameter_SensorActiveHeight, code(None, Integer, 60)},
      {"TimeStamps", PicamParameter_TimeStamps, code(Collection, Enumeration, 68)},
      {"TimeStampResolution", PicamParameter_TimeStampResolution, code(Collection, Large, 69)},
      {"TimeStampBitDepth", PicamParameter_TimeStampBitDepth, code(Collection, Integer, 70)},
      {"TrackFrames", PicamParameter_TrackFrames, code(Collection, Boolean, 71)},
      {"FrameTrackingBitDepth", PicamParameter_FrameTrackingBitDepth,
       code(Collection, Integer, 72)},
      {"CorrectPixelBias", PicamParameter_CorrectPixelBias, code(Collection, Boolean, 106)},
  });
}

}  // namespace
