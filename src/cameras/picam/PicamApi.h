#pragma once
// Our own interface to the PICam camera library: exactly the calls the PICam
// driver makes, with the library's numbers (error codes, enumerated types,
// constraint categories, parameter codes) and its records (PicamCAbi.h).
// The calls are the rows of PICAM_FUNCTIONS. Two implementations stand
// behind it: PicamBinding, the binding of the vendor's libpicam by name, and
// SimPicam, the simulated cameras (also built as a library of the same
// shape). PicamLibrary loads it on the first call. Every call answers an
// error code, 0 for success.
#include <cstdint>
#include <string>
#include <string_view>

#include "cameras/picam/PicamCAbi.h"

namespace picam {

// Error codes, as the library numbers them. The library names each through
// enumerated type 1.
enum PicamError : int {
  PicamError_None = 0,
  PicamError_LibraryNotInitialized = 1,
  PicamError_InvalidParameterValue = 2,
  PicamError_UnexpectedNullPointer = 3,
  PicamError_UnexpectedError = 4,
  PicamError_LibraryAlreadyInitialized = 5,
  PicamError_CameraAlreadyOpened = 7,
  PicamError_InvalidCameraID = 8,
  // Also the callback's answer when it cannot find its driver.
  PicamError_InvalidHandle = 9,
  PicamError_ParameterValueIsReadOnly = 10,
  PicamError_ParameterDoesNotExist = 12,
  PicamError_DeviceCommunicationFailed = 15,
  PicamError_EnumerationValueNotDefined = 17,
  PicamError_AcquisitionInProgress = 20,
  PicamError_AcquisitionNotInProgress = 27,
  PicamError_ParametersNotCommitted = 29,
  PicamError_InvalidAcquisitionBuffer = 30,
  PicamError_InvalidPointer = 35,
  // Ours, outside the library's range: the library could not be loaded or
  // lacks the function called.
  PicamError_LibraryNotLoaded = 1000,
};

// Enumerated types (the first argument of Picam_GetEnumerationString).
enum PicamEnumeratedType : int {
  PicamEnumeratedType_Error = 1,
  PicamEnumeratedType_Model = 2,
  PicamEnumeratedType_Parameter = 6,
  PicamEnumeratedType_AdcAnalogGain = 7,
  PicamEnumeratedType_AdcQuality = 8,
  PicamEnumeratedType_OutputSignal = 11,
  PicamEnumeratedType_ReadoutControlMode = 13,
  PicamEnumeratedType_SensorTemperatureStatus = 14,
  PicamEnumeratedType_ShutterTimingMode = 16,
  PicamEnumeratedType_TimeStampsMask = 17,
  PicamEnumeratedType_EnumeratedType = 29,
};

enum PicamConstraintCategory : int {
  PicamConstraintCategory_Capable = 1,
  PicamConstraintCategory_Required = 2,
  PicamConstraintCategory_Recommended = 3,
};

enum PicamValueType : int {
  PicamValueType_Integer = 1,
  PicamValueType_FloatingPoint = 2,
  PicamValueType_Boolean = 3,
  PicamValueType_Enumeration = 4,
  PicamValueType_Rois = 5,
  PicamValueType_LargeInteger = 6,
};

enum PicamConstraintType : int {
  PicamConstraintType_None = 1,
  PicamConstraintType_Range = 2,
  PicamConstraintType_Collection = 3,
  PicamConstraintType_Rois = 4,
};

enum PicamValueAccess : int {
  PicamValueAccess_ReadOnly = 1,
  PicamValueAccess_ReadWrite = 2,
  PicamValueAccess_ReadWriteTrivial = 3,
};

enum PicamSensorTemperatureStatus : int {
  PicamSensorTemperatureStatus_Unlocked = 1,
  PicamSensorTemperatureStatus_Locked = 2,
  PicamSensorTemperatureStatus_Faulted = 3,
};

enum PicamOutputSignal : int {
  PicamOutputSignal_AlwaysLow = 4,
  PicamOutputSignal_AlwaysHigh = 5,
};

// Time stamps of exposure start and end.
constexpr int PicamTimeStamps_ExposureStartedAndEnded = 3;

// Parameter code: constraint type x 16777216 + value type x 65536 + index.
constexpr int PicamParameterCode(int constraintType, int valueType, int index) {
  return constraintType * 16777216 + valueType * 65536 + index;
}
constexpr int ParameterValueType(int code) {
  return (code >> 16) & 0xFF;
}
constexpr int ParameterConstraintType(int code) {
  return (code >> 24) & 0xFF;
}
constexpr int ParameterIndex(int code) {
  return code & 0xFFFF;
}

enum PicamParameter : int {
  PicamParameter_SensorTemperatureSetPoint = PicamParameterCode(2, 2, 14),
  PicamParameter_SensorTemperatureReading = PicamParameterCode(1, 2, 15),
  PicamParameter_SensorTemperatureStatus = PicamParameterCode(1, 4, 16),
  PicamParameter_ExposureTime = PicamParameterCode(2, 2, 23),
  PicamParameter_ShutterTimingMode = PicamParameterCode(3, 4, 24),
  PicamParameter_ShutterClosingDelay = PicamParameterCode(2, 2, 25),
  PicamParameter_ReadoutControlMode = PicamParameterCode(3, 4, 26),
  PicamParameter_ReadoutTimeCalculation = PicamParameterCode(1, 2, 27),
  PicamParameter_OutputSignal = PicamParameterCode(3, 4, 32),
  PicamParameter_AdcSpeed = PicamParameterCode(3, 2, 33),
  PicamParameter_AdcBitDepth = PicamParameterCode(3, 1, 34),
  PicamParameter_AdcAnalogGain = PicamParameterCode(3, 4, 35),
  PicamParameter_AdcQuality = PicamParameterCode(3, 4, 36),
  PicamParameter_Rois = PicamParameterCode(4, 5, 37),
  PicamParameter_ReadoutCount = PicamParameterCode(2, 6, 40),
  PicamParameter_FrameSize = PicamParameterCode(1, 1, 42),
  PicamParameter_FrameStride = PicamParameterCode(1, 1, 43),
  PicamParameter_FramesPerReadout = PicamParameterCode(1, 1, 44),
  PicamParameter_ReadoutStride = PicamParameterCode(1, 1, 45),
  PicamParameter_ShutterOpeningDelay = PicamParameterCode(2, 2, 46),
  PicamParameter_InvertOutputSignal = PicamParameterCode(3, 3, 52),
  PicamParameter_AdcEMGain = PicamParameterCode(2, 1, 53),
  PicamParameter_ReadoutOrientation = PicamParameterCode(1, 4, 54),
  PicamParameter_SensorActiveWidth = PicamParameterCode(1, 1, 59),
  PicamParameter_SensorActiveHeight = PicamParameterCode(1, 1, 60),
  PicamParameter_TimeStamps = PicamParameterCode(3, 4, 68),
  PicamParameter_TimeStampResolution = PicamParameterCode(3, 6, 69),
  PicamParameter_TimeStampBitDepth = PicamParameterCode(3, 1, 70),
  PicamParameter_TrackFrames = PicamParameterCode(3, 3, 71),
  PicamParameter_FrameTrackingBitDepth = PicamParameterCode(3, 1, 72),
  PicamParameter_CorrectPixelBias = PicamParameterCode(3, 3, 106),
};

// Readout orientation bits.
constexpr int PicamOrientationMask_FlippedHorizontally = 0x1;
constexpr int PicamOrientationMask_FlippedVertically = 0x2;

// The calls, for binding by name and for fault injection.
enum class PicamFn { PICAM_EVERY_FUNCTION(CAMERA_FN_ID) Count };

const char* PicamFnName(PicamFn fn);

class PicamApi {
 public:
  virtual ~PicamApi() = default;

  virtual bool HasFunction(std::string_view name) = 0;

  PICAM_EVERY_FUNCTION(CAMERA_FN_PURE)
};

}  // namespace picam
