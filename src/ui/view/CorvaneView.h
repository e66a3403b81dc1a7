#pragma once
// The main window's working area: the main display and one thumbnail per
// filter (image displays or photometer plots), the two thermometers, the
// operating-status list and the status panels, on one scrollable surface
// never smaller than 975 x 750. Worker threads reach it only through its
// message target (queued onto the UI thread); its own polling threads read
// the devices. UI thread only.
#include <QScrollArea>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/SystemTime.h"
#include "cameras/base/CameraTypes.h"
#include "photometry/counter/PhotometerData.h"
#include "platform/MessageTarget.h"
#include "ui/QueuedMessageTarget.h"
#include "ui/controls/CustomListBox.h"
#include "ui/controls/TempCtrl.h"
#include "ui/display/DataDisplayCtrl.h"
#include "ui/display/ImageDisplayParentCtrl.h"
#include "ui/view/ViewCommands.h"
#include "ui/view/ViewLayout.h"
#include "ui/view/ViewPolling.h"

class CLogFile;
class CCorvaneView;

// What the view reads of the program and the project, on the UI thread.
class IViewContext {
 public:
  virtual ~IViewContext() = default;
  virtual bool HasDocument() = 0;
  virtual int FilterCount() = 0;
  virtual std::string FilterLabel(int index) = 0;
  virtual double FilterWavelength(int index) = 0;
  virtual int SystemState() = 0;
  virtual bool CalibrationMode() = 0;
  struct Site {
    std::string id;
    double latitude = 0, longitude = 0, elevation = 0, pressure = 0, temperature = 0;
  };
  virtual Site SiteInfo() = 0;
  struct SunMoon {
    double sun = 0, moon = 0, phase = 0;
  };
  // For now, at the project's site.
  virtual SunMoon Ephemeris() = 0;
  virtual std::shared_ptr<CLogFile> Log() = 0;
};

class CCorvaneView : public QScrollArea {
  Q_OBJECT
 public:
  CCorvaneView(IViewContext& context, IViewDevices& devices, QWidget* parent = nullptr);
  ~CCorvaneView() override;

  void SetDisplayMode(int mode);
  int GetDisplayMode() const { return m_nMode; }
  void SetFilterCount(int count);
  void CreateDisplayControls();
  void OnInitialUpdate();
  // After New Project: the status list is made again, empty.
  void OnNewProject();

  // The frame's handlers of the worker messages.
  void OnNewImage(std::unique_ptr<CAMERA_IMAGE> image);
  void OnPhotometerDataCont(std::unique_ptr<PHOTOMETER_DATA> data);
  void OnPhotometerData(std::unique_ptr<PHOTOMETER_DATA> data, bool final);
  void OnClearData(int index);
  void OnClearAllData();
  void OnProgress(int index, int percent);
  void OnSystemState();
  // `written`: when the line's text was written (UTC), the list's stamp.
  void AddStatusLine(const std::string& text, bool newLine, const SYSTEMTIME& written);
  void AddStatusLine(const std::string& text, bool newLine) {
    AddStatusLine(text, newLine, GetUtcSystemTime());
  }
  void OnExposureStarted(int index, const SYSTEMTIME& end);
  void OnCalibrationModeChanged();
  // The view's own messages (clicks, readings, saving, overlay texts).
  void HandleMessage(platform::Message message);
  void OnBackgroundClick();

  // The view's half of the command rules, and its commands.
  void FillSnapshot(view::StateSnapshot& snapshot) const;
  void ExecuteCommand(int id);

  platform::MessageTarget& MessageTarget() { return m_target; }
  CViewPoller& Poller() { return *m_poller; }
  QWidget& Surface() { return *m_surface; }
  const view::ViewLayout& Layout() const { return m_layout; }
  int ThumbnailCount() const { return m_nThumbs; }
  int SelectedIndex() const { return m_nSelected; }
  int LastUpdatedIndex() const { return m_nLastUpdated; }
  CDisplayParentCtrlBase* MainDisplay() const { return m_pMain; }
  CDisplayParentCtrlBase* Thumbnail(int i) const;
  CImageDisplayParentCtrl* ImageMain() const;
  CImageDisplayParentCtrl* ImageThumbnail(int i) const;
  CDataDisplayParentCtrl* DataMain() const;
  CDataDisplayParentCtrl* DataThumbnail(int i) const;
  CTempCtrl* CameraGauge() const { return m_pCameraGauge.get(); }
  CTempCtrl* WheelGauge() const { return m_pWheelGauge.get(); }
  CCustomListBox* StatusList() const { return m_pStatusList.get(); }
  BOOL ApplyToThumbnails() const { return m_bApplyToThumbnails; }
  double PowerSupplyVolts() const { return m_dVolts; }
  double AmmeterCurrent() const { return m_dAmmeter; }
  int AttenuatorPosition() const { return m_nAttenuator; }
  // The timers' periods in ms, by timer number (1094 to 1100).
  int TimerInterval(int timer) const;

 signals:
  // The display mode changed (the ribbon shows the mode's category).
  void DisplayModeChanged(int mode);

 public:
  // One tick of each timer; the timers call these.
  void OnTimeTimer();
  void OnSunMoonTimer();
  void OnAmmeterTimer();
  void OnAttenuatorTimer();
  void OnWheelTimer();
  void OnCameraTimer();
  void OnFlushTimer();

 private:
  friend class CViewSurface;
  void AllocateDisplayControls(int count);
  void DestroyDisplayControls();
  void Relayout();
  void PlaceGauges();
  void PublishWavelength();
  void PaintSurface(QPainter& painter, const QRect& dirty);
  void DrawPanelBackground(QPainter& painter, const view::Rect& r) const;
  void DrawTitle(QPainter& painter, const view::Rect& r, const QString& title, int centreX) const;
  void DrawTimePanel(QPainter& painter) const;
  void DrawSunMoonPanel(QPainter& painter) const;
  void DrawSitePanel(QPainter& painter) const;
  void DrawStatusPanel(QPainter& painter) const;
  void DrawTemperaturePanel(QPainter& painter) const;
  void OnTemperature(CTempCtrl& gauge, const TEMPERATURE_READING& r, bool camera);

  IViewContext& m_context;
  IViewDevices& m_devices;
  CQueuedMessageTarget m_target{*this, [this](platform::Message& m) {
                                  HandleMessage(std::move(m));
                                  return intptr_t{0};
                                }};
  QWidget* m_surface;  // owned by the scroll area
  int m_nMode = view::DISPLAY_MODE_IMAGE;
  view::ViewLayout m_layout;
  std::vector<CDisplayParentCtrlBase*> m_thumbs;  // children of the surface
  CDisplayParentCtrlBase* m_pMain = nullptr;
  bool m_bControlsCreated = false;
  int m_nThumbs = 0;
  bool m_bFirstPaint = false;
  int m_nSelected = -1;
  int m_nLastUpdated = -1;
  bool m_bReady = false;
  double m_dVolts = -999.99, m_dAmps = -999.99, m_dAmmeter = -999.99, m_dRadiance = -999.99;
  int m_nAttenuator = -1;
  BOOL m_bApplyToThumbnails = FALSE;
  std::unique_ptr<CTempCtrl> m_pCameraGauge;
  std::unique_ptr<CTempCtrl> m_pWheelGauge;
  std::unique_ptr<CCustomListBox> m_pStatusList;
  std::unique_ptr<CGdiPlusBitmapResource> m_pLogo;
  TemperatureLogThrottle m_cameraLog;
  TemperatureLogThrottle m_wheelLog;
  QTimer m_timeTimer, m_sunMoonTimer, m_ammeterTimer, m_attenuatorTimer, m_wheelTimer,
      m_cameraTimer, m_flushTimer;
  // Last: its threads stop before what they post to goes.
  std::unique_ptr<CViewPoller> m_poller;
};
