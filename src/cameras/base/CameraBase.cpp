#include "cameras/base/CameraBase.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraContext.h"
#include "cameras/base/ImageFiles.h"
#include "hardware/instrument/CameraDriverRegistry.h"

int ExposureProgressPercent(int64_t elapsedMs, int64_t expectedMs) {
  if (expectedMs <= 0 || elapsedMs >= expectedMs) return 100;
  if (elapsedMs <= 0) return 0;
  double percent = static_cast<double>(elapsedMs) * 100.0 / static_cast<double>(expectedMs) + 0.5;
  return std::min(100, static_cast<int>(percent));
}

void InstallCameraSerializer() {
  SetCameraSerializer([](CCameraBase& camera, XmlDocument& doc, XmlNode& node, bool save) {
    camera.SerializeXML(doc, node, save ? TRUE : FALSE, nullptr);
  });
}

CCameraBase::CCameraBase(std::shared_ptr<CLogFile> log) : m_pLog(std::move(log)) {
  // The instrument, a layer below, reaches the drivers' project settings
  // through this; the first driver made installs it.
  static std::once_flag installed;
  std::call_once(installed, InstallCameraSerializer);
}

CCameraBase::~CCameraBase() {
  // Last resort: a driver joins its saves itself, before its own members go.
  m_SaveThreads.JoinAll();
  m_bImageListBuilt = TRUE;
  FreeImageList();
}

BOOL CCameraBase::BuildImageList(IMAGE_INFO info) {
  if (!m_bRawDataReady || m_bImageListBuilt) return FALSE;
  const size_t pixels = FramePixels(m_ImageArea);
  for (int i = 0; i < m_nExposureCount; ++i) {
    FIBITMAP* bitmap = nullptr;
    // A frame the buffer does not hold completely stays without a bitmap.
    size_t offset = static_cast<size_t>(i) * pixels;
    if (pixels > 0 && offset + pixels <= m_RawBuffer.size())
      ExtractImage(m_RawBuffer.data() + offset, bitmap);
    m_ImageList.emplace_back(BitmapPtr(bitmap), info);
  }
  FreeRawBuffer();
  m_bRawDataReady = FALSE;
  m_bImageListBuilt = TRUE;
  return TRUE;
}

BOOL CCameraBase::IsCameraIdle() {
  return !m_csAcquisition.IsLocked();
}

BOOL CCameraBase::IsTempLocked() {
  return std::fabs(m_dLastTemp - m_dLastTempSetpoint) < 1.0;
}

BOOL CCameraBase::AllocateImageMemory(unsigned uStreamSize, int nExpTotal) {
  FreeRawBuffer();
  try {
    m_RawBuffer.resize(uStreamSize);
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond max_size
    if (m_pLog)
      m_pLog->LogError(
          "CCameraBase::AllocateImageMemory() Error allocating image memory. [uStreamSize=%d, "
          "nExpTotal=%d]",
          static_cast<int>(uStreamSize), nExpTotal);
    FreeRawBuffer();
    return FALSE;
  }
  return TRUE;
}

void CCameraBase::FreeRawBuffer() {
  std::vector<uint16_t>().swap(m_RawBuffer);
}

BOOL CCameraBase::FreeImageList() {
  if (!m_bImageListBuilt) return FALSE;
  m_ImageList.clear();  // each entry unloads its bitmap
  m_bImageListBuilt = FALSE;
  return TRUE;
}

const std::vector<CAMERA_IMAGE>& CCameraBase::GetImageList() const {
  static const std::vector<CAMERA_IMAGE> empty;
  return m_bImageListBuilt ? m_ImageList : empty;
}

void CCameraBase::SetImageArea(int binning, int hStart, int hEnd, int vStart, int vEnd) {
  m_ImageArea = IMAGE_AREA{binning, hStart, hEnd, vStart, vEnd};
}

_CAMERA_SETTINGS CCameraBase::GetBaseSettings() const {
  return _CAMERA_SETTINGS(m_pSettings ? m_pSettings->CameraType : 0);
}

void CCameraBase::SetOutputFile(const std::string& outputTemplate, BOOL png, BOOL tiff,
                                BOOL overwriteCheck, BOOL progressMessages) {
  SetOutputFile(outputTemplate, png, tiff, overwriteCheck, progressMessages, std::string());
}

void CCameraBase::SetOutputFile(const std::string& outputTemplate, BOOL png, BOOL tiff,
                                BOOL overwriteCheck, BOOL progressMessages,
                                const std::string& imageRoot) {
  m_strOutputTemplate = outputTemplate;
  m_bSavePNG = png;
  m_bSaveTIFF = tiff;
  m_bOverwriteCheck = overwriteCheck;
  m_bProgressMessages = progressMessages;
  m_strImageRoot = imageRoot;
}

BOOL CCameraBase::SaveImage(const std::string& path, int format, FIBITMAP* bitmap,
                            const IMAGE_INFO& info) {
  return SaveImageFile(path, format, bitmap, info, GetContext()->GetProgramVersion(), m_pLog.get());
}

BOOL CCameraBase::SaveImage(const std::string& path, int index, int format) {
  const auto& images = GetImageList();
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return FALSE;
  const CAMERA_IMAGE& image = images[index];
  return SaveImage(path, format, image.Bitmap(), image.ImageInfo);
}

BOOL CCameraBase::WritePngMetadata(const IMAGE_INFO& info, FIBITMAP* bitmap) {
  return ::WritePngMetadata(info, bitmap, GetContext()->GetProgramVersion());
}

BOOL CCameraBase::AddPngTextTag(const std::string& key, const std::string& value,
                                FIBITMAP* bitmap) {
  return ::AddPngTextTag(key, value, bitmap);
}

std::shared_ptr<CameraContext> CCameraBase::GetContext() const {
  return m_pContext ? m_pContext : GetCameraContext();
}

std::chrono::milliseconds CCameraBase::GetSaveWait() const {
  return GetContext()->GetSaveWait();
}

void CCameraBase::SetContext(std::shared_ptr<CameraContext> context) {
  m_pContext = std::move(context);
}

void CCameraBase::BeginAcquisition(platform::Event* abortEvent, platform::Event* doneEvent,
                                   const IMAGE_INFO& info, platform::MessageTarget* targetWnd) {
  m_hAbortEvent = abortEvent;
  m_hDoneEvent = doneEvent;
  m_pTargetWnd = targetWnd;
  // A stop requested while nothing ran must not end this acquisition.
  m_hStopEvent.ResetEvent();
  m_hWaitStop = &m_hStopEvent;
  m_ImageInfo = info;
  std::lock_guard guard(m_unsavedLock);
  m_pUnsaved = std::make_shared<CUnsavedFrames>();
}

std::shared_ptr<const CUnsavedFrames> CCameraBase::GetUnsavedFrames() const {
  std::lock_guard guard(m_unsavedLock);
  return m_pUnsaved;
}

IMAGE_SAVE_JOB CCameraBase::MakeSaveJob(const std::string& prefix) const {
  auto context = GetContext();
  IMAGE_SAVE_JOB job;
  job.strOutputTemplate = m_strOutputTemplate;
  job.strImageRoot = m_strImageRoot;
  job.nAcquisitionNumber = context->GetAcquireSettings().AcquisitionNumber;
  job.bSavePNG = m_bSavePNG;
  job.bSaveTIFF = m_bSaveTIFF;
  job.nFilterIndex = m_nFilterIndex;
  job.pTargetWnd = m_pTargetWnd;
  job.pLog = m_pLog;
  job.strPrefix = prefix;
  job.bUnattended = context->IsUnattended();
  job.strVersion = context->GetProgramVersion();
  job.pContext = context;
  std::lock_guard guard(m_unsavedLock);
  job.pUnsaved = m_pUnsaved;
  return job;
}

IMAGE_INFO CCameraBase::StampFrameInfo(const IMAGE_INFO& info, int frameNumber,
                                       SYSTEMTIME start) const {
  IMAGE_INFO stamped = info;
  stamped.FrameNumber = frameNumber;
  stamped.StartTime = start;
  auto context = GetContext();
  if (context->HasTempController()) stamped.FilterWheelTemperature = context->GetLastTemperature();
  return stamped;
}
