/*
 * Shows the instrument's state on one scrolled surface: painted panels, and child controls for a
 * main display and the thumbnails of the filters. Timers repaint panels or tick the poller;
 * readings reach HandleMessage, which stores them and marks the panel for repainting, and the
 * paint code formats the stored values. Images and photometer blocks go to their thumbnail and,
 * while m_nSelected is -1, to the main display as well. OnInitialUpdate starts the timers and sets
 * m_bReady; the first layout after it that finds a document builds the displays from the filter
 * count. A change of mode or filters destroys the displays and allocates them anew, so pointers to
 * them must not be kept across it.
 */
#include "ui/view/CorvaneView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "scheduler/SchedulerMessages.h"
#include "ui/controls/DrawingHelpers.h"

using namespace view;

namespace {

constexpr int kLogoPicture = 335;
constexpr uint32_t kTextColour = 0xFFFFFFFF;

QRect ToQRect(const Rect& r) {
  return QRect(r.x, r.y, r.w, r.h);
}

// The size is in pixels, like the panel offsets, so text and layout keep their proportion whatever
// the screen's resolution.
QFont PanelFont(int pixels, bool bold = false) {
  QFont font("sans-serif");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The shorter list sets the length: 5 stamps with 4 counts give 4 points, and an empty list gives
// none.
std::vector<DATA_POINT> PointsOf(const PHOTOMETER_DATA& data) {
  std::vector<DATA_POINT> points;
  const size_t n = std::min(data.Stamps.size(), data.Counts.size());
  points.reserve(n);
  for (size_t k = 0; k < n; ++k) points.push_back(DATA_POINT{data.Stamps[k], data.Counts[k]});
  return points;
}

}  // namespace

// The scrolled surface: paints the background and the panels and reports
// clicks on the background.
class CViewSurface : public QWidget {
 public:
  // The scroll area resizes the surface with its viewport, but not below this minimum; in a
  // smaller window scroll bars appear instead.
  explicit CViewSurface(CCorvaneView& view) : m_view(view) {
    setMinimumSize(kMinWidth, kMinHeight);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    m_view.PaintSurface(painter, event->rect());
  }
  // The layout is computed from the surface's size and not the scroll area's, so it is this
  // widget's resize that has to trigger it.
  void resizeEvent(QResizeEvent*) override { m_view.Relayout(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) m_view.OnBackgroundClick();
  }

 private:
  CCorvaneView& m_view;
};

CCorvaneView::CCorvaneView(IViewContext& context, IViewDevices& devices, QWidget* parent)
    : QScrollArea(parent), m_context(context), m_devices(devices) {
  auto* surface = new CViewSurface(*this);
  m_surface = surface;
  setWidget(surface);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // Makes a main display without thumbnails, as the filters are not known yet. m_poller is still
  // null here, which is why PublishWavelength tests it.
  AllocateDisplayControls(0);
  // The gauges have no parent until OnInitialUpdate puts them on the surface. The smart pointers
  // own them all the same: members go before the base class deletes the surface, and a deleted
  // widget leaves its parent's child list, so nothing is deleted twice.
  m_pCameraGauge = std::make_unique<CTempCtrl>();
  m_pWheelGauge = std::make_unique<CTempCtrl>();
  struct Timer {
    QTimer& timer;
    int ms;
    void (CCorvaneView::*tick)();
  };
  // Sets intervals and connections only. The timers start in OnInitialUpdate, so no tick comes
  // before m_poller exists.
  for (const Timer& t : {Timer{m_timeTimer, 250, &CCorvaneView::OnTimeTimer},
                         Timer{m_sunMoonTimer, 5000, &CCorvaneView::OnSunMoonTimer},
                         Timer{m_ammeterTimer, 500, &CCorvaneView::OnAmmeterTimer},
                         Timer{m_attenuatorTimer, 1000, &CCorvaneView::OnAttenuatorTimer},
                         Timer{m_wheelTimer, 1000, &CCorvaneView::OnWheelTimer},
                         Timer{m_cameraTimer, 1000, &CCorvaneView::OnCameraTimer},
                         Timer{m_flushTimer, 1000, &CCorvaneView::OnFlushTimer}}) {
    t.timer.setInterval(t.ms);
    connect(&t.timer, &QTimer::timeout, this, t.tick);
  }
  m_poller = std::make_unique<CViewPoller>(m_devices, m_target, m_context.CalibrationMode());
}

CCorvaneView::~CCorvaneView() {
  // The poller goes first, while the devices and the message target it was given still exist.
  m_poller.reset();
  DestroyDisplayControls();
}

// Reports the interval now set, in milliseconds: 1095 gives 5000 normally and 500 in calibration
// mode. An unknown number gives 0.
int CCorvaneView::TimerInterval(int timer) const {
  switch (timer) {
    case 1094:
      return m_timeTimer.interval();
    case 1095:
      return m_sunMoonTimer.interval();
    case 1096:
      return m_ammeterTimer.interval();
    case 1097:
      return m_attenuatorTimer.interval();
    case 1098:
      return m_wheelTimer.interval();
    case 1099:
      return m_cameraTimer.interval();
    case 1100:
      return m_flushTimer.interval();
    default:
      return 0;
  }
}

// --- displays ----------------------------------------------------------------

CDisplayParentCtrlBase* CCorvaneView::Thumbnail(int i) const {
  // Null for an index outside 0 to m_nThumbs - 1, so the message handlers can pass on an index
  // from a worker, or -1, without testing it first.
  return i >= 0 && i < m_nThumbs ? m_thumbs[static_cast<size_t>(i)] : nullptr;
}
// Null when there is no main display or it is of the other kind. Callers use this and the three
// lookups below as their test of the display kind.
CImageDisplayParentCtrl* CCorvaneView::ImageMain() const {
  return dynamic_cast<CImageDisplayParentCtrl*>(m_pMain);
}
CImageDisplayParentCtrl* CCorvaneView::ImageThumbnail(int i) const {
  return dynamic_cast<CImageDisplayParentCtrl*>(Thumbnail(i));
}
CDataDisplayParentCtrl* CCorvaneView::DataMain() const {
  return dynamic_cast<CDataDisplayParentCtrl*>(m_pMain);
}
CDataDisplayParentCtrl* CCorvaneView::DataThumbnail(int i) const {
  return dynamic_cast<CDataDisplayParentCtrl*>(Thumbnail(i));
}

void CCorvaneView::SetDisplayMode(int mode) {
  if (mode == m_nMode) return;
  if (auto log = m_context.Log())
    log->LogDebug("CCorvaneView::SetDisplayMode() Display mode changed to %s.",
                  mode == DISPLAY_MODE_IMAGE  ? "IMAGE"
                  : mode == DISPLAY_MODE_DATA ? "DATA"
                                              : "UNKNOWN");
  // The mode must change before the allocation, which picks the class of the controls by it.
  m_nMode = mode;
  // Kept aside because DestroyDisplayControls sets m_nThumbs to 0.
  const int n = m_nThumbs;
  DestroyDisplayControls();
  AllocateDisplayControls(n);
  CreateDisplayControls();
  m_surface->update();
  // Sent last, so that a slot asking the view for its displays finds the new ones.
  emit DisplayModeChanged(mode);
}

void CCorvaneView::OnNewProject() {
  // A new project starts with an empty status list.
  m_pStatusList.reset();
  // Before the first OnInitialUpdate there is nothing to refresh; that call will make the status
  // list and the rest itself.
  if (m_bReady) OnInitialUpdate();
}

// Allocates without creating: the new frames get no place from Relayout until
// CreateDisplayControls has set m_bControlsCreated.
void CCorvaneView::SetFilterCount(int count) {
  DestroyDisplayControls();
  AllocateDisplayControls(count);
}

// Call DestroyDisplayControls first: the list is cleared and m_pMain overwritten here without
// deleting what they pointed to. The count is clamped, so -3 gives 0 thumbnails. In a mode that is
// neither image nor data there are no thumbnails and m_pMain stays null, hence the null tests
// elsewhere.
void CCorvaneView::AllocateDisplayControls(int count) {
  count = std::clamp(count, 0, kMaxThumbnails);
  m_thumbs.clear();
  m_pMain = nullptr;
  if (m_nMode == DISPLAY_MODE_IMAGE) {
    for (int i = 0; i < count; ++i) m_thumbs.push_back(new CImageDisplayParentCtrl(i));
    m_pMain = new CImageDisplayParentCtrl(-1);
  } else if (m_nMode == DISPLAY_MODE_DATA) {
    for (int i = 0; i < count; ++i) m_thumbs.push_back(new CDataDisplayParentCtrl(i));
    m_pMain = new CDataDisplayParentCtrl(-1);
  } else {
    count = 0;
  }
  m_nThumbs = count;
  // A selection of a thumbnail that is gone would keep the main display
  // from ever following new content.
  m_nSelected = SelectedAfterRebuild(m_nSelected, count);
  PublishWavelength();
}

// The view owns the displays through raw pointers, and this is where they are deleted.
// m_nLastUpdated goes back to -1 because its index belonged to the old set. m_nSelected is left to
// AllocateDisplayControls, which knows the new count.
void CCorvaneView::DestroyDisplayControls() {
  for (CDisplayParentCtrlBase* t : m_thumbs) delete t;
  m_thumbs.clear();
  delete m_pMain;
  m_pMain = nullptr;
  m_bControlsCreated = false;
  m_nThumbs = 0;
  m_nLastUpdated = -1;
}

void CCorvaneView::CreateDisplayControls() {
  // The frames get a callback into the context instead of a fixed text. It holds the view's
  // pointer, which stays good because the destructor deletes the frames while the view still
  // exists.
  auto labels = [this](int i) { return m_context.FilterLabel(i); };
  auto setUp = [&](CDisplayParentCtrlBase* frame, int id) {
    frame->SetFilterLabelSource(labels);
    frame->Create(m_surface, QRect(), id, true);
  };
  for (int i = 0; i < m_nThumbs; ++i) {
    CDisplayParentCtrlBase* t = m_thumbs[static_cast<size_t>(i)];
    // The main display has id 600 and the thumbnails follow: index 0 gets 601, index 3 gets 604.
    setUp(t, 601 + i);
    t->SetThumbnail(TRUE);
    if (auto* image = dynamic_cast<CImageDisplayParentCtrl*>(t)) {
      image->SetSelectionEnabled(FALSE);
      // Thumbnails get the message target of the view; HandleMessage copies what a clicked one
      // shows into the main display.
      image->Display().SetViewTarget(&m_target);
    } else if (auto* data = dynamic_cast<CDataDisplayParentCtrl*>(t)) {
      data->SetAxes(FALSE, FALSE);
      data->SetHideProgressOnData(FALSE);
      data->SetAveragePerPacket(TRUE);
      data->Display().SetViewTarget(&m_target);
    }
  }
  if (m_pMain) {
    setUp(m_pMain, 600);
    m_pMain->SetThumbnail(FALSE);
    m_pMain->SetHideProgressOnData(FALSE);
    if (auto* image = ImageMain()) {
      image->SetSelectionEnabled(TRUE);
      image->SetPanEnabled(TRUE);
      image->SetZoomEnabled(TRUE);
      image->SetHistogramEnabled(TRUE);
    } else if (auto* data = DataMain()) {
      data->SetAxes(TRUE, TRUE);
    }
    // Set only when there is a main display, since Relayout uses m_pMain without a test once this
    // flag is true.
    m_bControlsCreated = true;
  }
  // The controls were created with an empty rectangle; this gives them their place.
  Relayout();
}

void CCorvaneView::PublishWavelength() {
  if (!m_poller) return;
  // Filter 0 stands for the whole set; without filters the poller gets 630.0.
  m_poller->PublishWavelength(m_context.FilterCount() > 0 ? m_context.FilterWavelength(0) : 630.0);
}

// Runs again for later projects through OnNewProject, so its steps must bear repeating: start()
// restarts a running timer, setParent to the same parent does nothing, and the status list is made
// only when there is none.
void CCorvaneView::OnInitialUpdate() {
  for (QTimer* t : {&m_timeTimer, &m_sunMoonTimer, &m_ammeterTimer, &m_attenuatorTimer,
                    &m_wheelTimer, &m_cameraTimer, &m_flushTimer})
    t->start();
  // The mode is known only once the program has read its switches, after
  // the view was made: the calibration polls follow it from here.
  const bool calibration = m_context.CalibrationMode();
  m_poller->SetCalibrationMode(calibration);
  // The timer is already running; setInterval on an active QTimer applies the new interval at
  // once.
  m_sunMoonTimer.setInterval(calibration ? 500 : 5000);
  m_pCameraGauge->setParent(m_surface);
  m_pWheelGauge->setParent(m_surface);
  if (!m_pStatusList) {
    m_pStatusList = std::make_unique<CCustomListBox>(m_surface);
    QFont font("Arial");
    font.setPixelSize(14);
    m_pStatusList->setFont(font);
    m_pStatusList->show();
  }
  // Must come before Relayout, which neither builds the displays nor places the gauges while this
  // is false.
  m_bReady = true;
  PublishWavelength();
  OnSystemState();
  // Loading hands the document over before it reads the filters, and a
  // project opened at start-up goes through no filter-count call: after
  // every new or opened project the displays follow its filters.
  if (m_bFirstPaint && m_context.HasDocument() && m_nThumbs != m_context.FilterCount())
    m_bFirstPaint = false;
  Relayout();
}

// --- layout and painting ---------------------------------------------------------

void CCorvaneView::Relayout() {
  if (m_bReady && !m_bFirstPaint && m_context.HasDocument()) {
    // Set before the controls are created: CreateDisplayControls calls Relayout again, and that
    // inner call must go on to the geometry below instead of building once more without end. The
    // inner call has then done the layout, so this one returns.
    m_bFirstPaint = true;
    const int n = m_context.FilterCount();
    DestroyDisplayControls();
    AllocateDisplayControls(n);
    CreateDisplayControls();
    return;
  }
  m_layout = LayoutView(m_surface->width(), m_surface->height(), m_nThumbs);
  if (m_bControlsCreated) {
    m_pMain->setGeometry(ToQRect(m_layout.main));
    for (int i = 0; i < m_nThumbs; ++i)
      m_thumbs[static_cast<size_t>(i)]->setGeometry(ToQRect(m_layout.thumbnails[i]));
  }
  if (m_pStatusList) m_pStatusList->setGeometry(ToQRect(StatusListRect(m_layout.status)));
  PlaceGauges();
  m_surface->update();
}

// Asks the instrument anew at each call, so the gauges follow a device that comes or goes. A
// camera type of 0 counts as no camera, and without an instrument both gauges are hidden.
void CCorvaneView::PlaceGauges() {
  std::shared_ptr<CInstrumentBase> instrument = m_devices.Instrument();
  const bool camera = instrument && instrument->GetCameraType() != 0;
  const bool wheel = instrument && instrument->HasTempController();
  const Rect& p = m_layout.temperatures;
  // Qualified because this method hides the function of the same name, which works out the
  // positions from the panel's width.
  GaugePlaces g = view::PlaceGauges(p.w, camera, wheel);
  auto place = [&](CTempCtrl& gauge, bool wanted, int x) {
    if (!m_bReady) return;
    if (wanted) {
      // The computed x counts from the panel's left edge: with the panel at 20 and x 30 the gauge
      // stands at 50 on the surface.
      gauge.setGeometry(p.x + x, p.y + 30, 90, 140);
      gauge.show();
    } else {
      // The empty size also tells DrawTemperaturePanel to leave out the label.
      gauge.setGeometry(0, 0, 0, 0);
      gauge.hide();
    }
  };
  place(*m_pCameraGauge, g.camera, g.cameraX);
  place(*m_pWheelGauge, g.wheel, g.wheelX);
}

void CCorvaneView::DrawPanelBackground(QPainter& painter, const Rect& r) const {
  const QRect q = ToQRect(r);
  CDropshadow::Draw(painter, q);
  painter.fillRect(q, HatchBrush(HatchStyle::LightUpwardDiagonal, QColor::fromRgba(0xFF2A2A2A),
                                 QColor::fromRgba(0xFF323232)));
  painter.setPen(QPen(QColor::fromRgba(0xFF141414), 1));
  painter.setBrush(Qt::NoBrush);
  // The outline lies just outside the fill. A panel 100 wide at x 10 fills 10 to 109; the
  // rectangle starts at 9 with width 101, and a one-pixel pen then draws its sides at 9 and 110.
  painter.drawRect(QRect(r.x - 1, r.y - 1, r.w + 1, r.h + 1));
}

// Centres on centreX and not on the panel, since the status panel has its title over the list:
// centreX 400 gives a text box from 100 to 700. The pen is left in the text colour.
void CCorvaneView::DrawTitle(QPainter& painter, const Rect& r, const QString& title,
                             int centreX) const {
  painter.setFont(PanelFont(16, true));
  painter.setPen(QColor::fromRgba(kTextColour));
  painter.drawText(QRect(centreX - 300, r.y + 10, 600, 24), Qt::AlignHCenter | Qt::AlignTop, title);
}

namespace {
void Body(QPainter& painter, int x, int y, int pixels, const std::string& text) {
  painter.setFont(PanelFont(pixels));
  painter.setPen(QColor::fromRgba(kTextColour));
  // The box is larger than the text needs and no wrapping is asked for, so lines break where the
  // text has line feeds.
  painter.drawText(QRect(x, y, 1000, 400), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(text));
}
}  // namespace

void CCorvaneView::DrawTimePanel(QPainter& painter) const {
  const Rect& r = m_layout.time;
  DrawPanelBackground(painter, r);
  DrawTitle(painter, r, "UTC Time", r.x + r.w / 2);
  const SYSTEMTIME now = GetUtcSystemTime();
  // Changes the font alone; the pen still has the text colour from DrawTitle.
  painter.setFont(PanelFont(16));
  painter.drawText(QRect(r.x, r.y + 35, r.w, 24), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(TimeText(now.wYear, now.wMonth, now.wDay, now.wHour,
                                                   now.wMinute, now.wSecond)));
}

void CCorvaneView::DrawSunMoonPanel(QPainter& painter) const {
  const Rect& r = m_layout.sunMoon;
  DrawPanelBackground(painter, r);
  if (m_context.CalibrationMode()) {
    DrawTitle(painter, r, "Power Supply", r.x + r.w / 2);
    const std::shared_ptr<IIntegratingSphere> rig = m_devices.Sphere();
    // The connection is asked for at paint time, while the volts and amps are those of the last
    // WM_POWER_SUPPLY_READING. Without a rig the panel shows the unconnected text.
    const bool connected = rig && rig->IsConnected();
    Body(painter, r.x + 10, r.y + 35, 14, VoltageText(connected, m_dVolts));
    Body(painter, r.x + 10, r.y + 62, 14, CurrentText(connected, m_dAmps));
    return;
  }
  DrawTitle(painter, r, "Sun/Moon Position", r.x + r.w / 2);
  const IViewContext::SunMoon e = m_context.Ephemeris();
  Body(painter, r.x + 10, r.y + 35, 12, SunMoonText(e.sun, e.moon, e.phase));
}

void CCorvaneView::DrawSitePanel(QPainter& painter) const {
  const Rect& r = m_layout.site;
  DrawPanelBackground(painter, r);
  if (m_context.CalibrationMode()) {
    DrawTitle(painter, r, "Ammeter and VA", r.x + r.w / 2);
    const std::shared_ptr<IIntegratingSphere> rig = m_devices.Sphere();
    const bool connected = rig && rig->IsConnected();
    const bool ready = rig && rig->IsReady();
    Body(painter, r.x + 10, r.y + 35, 14, AmmeterText(connected, ready, m_dAmmeter, m_dRadiance));
    // AttenuatorText reports through this whether the attenuator moves; the warning is drawn
    // separately because it has its own font and colour.
    bool moving = false;
    Body(painter, r.x + 10, r.y + 77, 14,
         AttenuatorText(m_devices.AttenuatorInitialized(), m_devices.AttenuatorBusy(),
                        m_nAttenuator, &moving));
    if (moving) {
      painter.setFont(PanelFont(18, true));
      painter.setPen(QColor::fromRgba(0xFFDC143C));
      painter.drawText(QRect(r.x + 90, r.y + 107, 200, 30), Qt::AlignLeft | Qt::AlignTop, "MOVING");
    }
    return;
  }
  DrawTitle(painter, r, "Site Information", r.x + r.w / 2);
  const IViewContext::Site s = m_context.SiteInfo();
  Body(painter, r.x + 10, r.y + 35, 12,
       SiteText(s.id, s.latitude, s.longitude, s.elevation, s.pressure, s.temperature));
}

void CCorvaneView::DrawStatusPanel(QPainter& painter) const {
  const Rect& r = m_layout.status;
  DrawPanelBackground(painter, r);
  const Rect list = StatusListRect(r);
  // Centred by the width of the list: with a list 300 wide the title's centre is 170 from the
  // panel's left edge.
  DrawTitle(painter, r, "Operating Status", r.x + (list.w + 40) / 2);
  CInnershadow::Draw(painter, ToQRect(list));
}

void CCorvaneView::DrawTemperaturePanel(QPainter& painter) const {
  const Rect& r = m_layout.temperatures;
  DrawPanelBackground(painter, r);
  DrawTitle(painter, r, "System Temperatures", r.x + r.w / 2);
  painter.setFont(PanelFont(14));
  painter.setPen(QColor::fromRgba(kTextColour));
  bool any = false;
  for (auto [gauge, label] : {std::pair{m_pCameraGauge.get(), "Camera"},
                              std::pair{m_pWheelGauge.get(), "Filter Wheel"}}) {
    // Follows what PlaceGauges last decided instead of asking the devices, so labels and gauges
    // agree.
    if (!gauge || gauge->isHidden() || gauge->width() == 0) continue;
    any = true;
    // The gauge is a child of the surface, so its x is already in the painter's coordinates. A
    // gauge at x 50 has its label centred on 91.
    const int centre = gauge->x() + 41;
    painter.drawText(QRect(centre - 100, r.y + 170, 200, 20), Qt::AlignHCenter | Qt::AlignTop,
                     label);
  }
  if (!any)
    painter.drawText(QRect(r.x, r.y + r.h / 2, r.w, 40), Qt::AlignHCenter | Qt::AlignTop,
                     "No Available\nDevices");
}

void CCorvaneView::PaintSurface(QPainter& painter, const QRect& dirty) {
  if (!m_bReady || !m_context.HasDocument()) return;
  painter.fillRect(dirty, HatchBrush(HatchStyle::SmallConfetti, QColor::fromRgba(0xFF1E1E1E),
                                     QColor::fromRgba(0xFF232323)));
  // A panel (with its shadow) is drawn only when the repaint reaches it, so
  // the clock's repaint four times a second draws the clock alone.
  auto due = [&](const Rect& r) { return dirty.intersects(ToQRect(r).adjusted(-12, -12, 12, 12)); };
  if (due(m_layout.logo)) {
    DrawPanelBackground(painter, m_layout.logo);
    // Loaded at the first paint that reaches the logo and kept from then on; a picture that cannot
    // be had leaves the bare panel.
    if (!m_pLogo) m_pLogo = std::make_unique<CGdiPlusBitmapResource>(kLogoPicture);
    if (const QImage* image = m_pLogo->Get())
      m_pLogo->Draw(painter,
                    QRectF(m_layout.logo.x, m_layout.logo.y, image->width(), image->height()));
  }
  if (due(m_layout.status)) DrawStatusPanel(painter);
  if (due(m_layout.time)) DrawTimePanel(painter);
  if (due(m_layout.site)) DrawSitePanel(painter);
  if (due(m_layout.sunMoon)) DrawSunMoonPanel(painter);
  if (due(m_layout.temperatures)) DrawTemperaturePanel(painter);
}

// --- worker messages -----------------------------------------------------------

void CCorvaneView::OnNewImage(std::unique_ptr<CAMERA_IMAGE> image) {
  // An image can arrive after the mode has changed, when no image display is left to take it; it
  // is dropped.
  if (!image || m_nMode != DISPLAY_MODE_IMAGE) return;
  const IMAGE_INFO& info = image->ImageInfo;
  // Filter positions count from 1 and thumbnails from 0: position 1 is thumbnail 0. Position 0
  // gives -1, for which there is no thumbnail, and the image is dropped.
  const int i = info.FilterPosition - 1;
  CImageDisplayParentCtrl* thumb = ImageThumbnail(i);
  if (!thumb) return;
  // The thumbnail and the main display share the frame: neither copies it.
  SharedBitmap frame(std::move(image->pBitmap));
  thumb->SetImageInfo(info.ExposureMs, info.Binning);
  // The thumbnail must be served before the main display, because the frame is moved away there.
  thumb->SetImage(frame, info.BitDepth);
  if (m_nSelected == -1) {
    if (CImageDisplayParentCtrl* main = ImageMain()) {
      main->SetFilterIndex(i);
      main->SetImageInfo(info.ExposureMs, info.Binning);
      main->SetImage(std::move(frame), info.BitDepth);
    }
  }
  // Noted even while another thumbnail is selected, so that a background click can bring up this
  // newest image.
  m_nLastUpdated = i;
}

// Points of a running measurement are appended to the main display only; the thumbnail is filled
// by the final block in OnPhotometerData. With a thumbnail selected they are not shown.
void CCorvaneView::OnPhotometerDataCont(std::unique_ptr<PHOTOMETER_DATA> data) {
  if (!data || m_nMode != DISPLAY_MODE_DATA) return;
  if (m_nSelected == -1)
    if (CDataDisplayParentCtrl* main = DataMain()) main->AddData(PointsOf(*data));
}

void CCorvaneView::OnPhotometerData(std::unique_ptr<PHOTOMETER_DATA> data, bool final) {
  if (!data || m_nMode != DISPLAY_MODE_DATA) return;
  // Used as a thumbnail index as it is, unlike the filter position of an image, which counts from
  // 1.
  const int i = data->FilterNumber;
  std::vector<DATA_POINT> points = PointsOf(*data);
  CDataDisplayParentCtrl* thumb = DataThumbnail(i);
  if (final && thumb) thumb->SetData(points);
  // Replaces the points that OnPhotometerDataCont appended, so the same samples do not appear
  // twice.
  if (m_nSelected == -1)
    if (CDataDisplayParentCtrl* main = DataMain()) main->SetData(points);
  // The newest final block: a block that is not final filled no
  // thumbnail, and a background click must not bring back an empty one.
  if (final && thumb) m_nLastUpdated = i;
}

// Index -1 means the main display, which is spared while it shows a selected thumbnail.
void CCorvaneView::OnClearData(int index) {
  if (m_nMode != DISPLAY_MODE_DATA) return;
  if (index == -1) {
    if (m_nSelected == -1 && DataMain()) DataMain()->ClearData();
  } else if (CDataDisplayParentCtrl* t = DataThumbnail(index)) {
    t->ClearData();
  }
}

void CCorvaneView::OnClearAllData() {
  if (m_nMode != DISPLAY_MODE_DATA) return;
  if (DataMain()) DataMain()->ClearData();
  // In data mode the thumbnails are all data displays, since a mode change rebuilds them, so the
  // lookup cannot give null here.
  for (int i = 0; i < m_nThumbs; ++i) DataThumbnail(i)->ClearData();
}

// Index -1 means the main display and percent -1 takes the strip away. One thumbnail at a time
// shows progress: a report for index 2 of 4 clears 0, 1 and 3. An unknown index returns before any
// strip is touched.
void CCorvaneView::OnProgress(int index, int percent) {
  if (index == -1) {
    if (m_nSelected == -1 && m_pMain) m_pMain->SetProgress(percent, percent != -1);
    return;
  }
  if (!Thumbnail(index)) return;
  // Every poll reports; the strips change only where their value does.
  for (int i = 0; i < m_nThumbs; ++i)
    if (i != index) Thumbnail(i)->SetProgress(0, FALSE);
  Thumbnail(index)->SetProgress(percent, percent != -1);
}

// Follows the index rules of OnProgress, but hands the display the end time of the exposure
// instead of a percentage.
void CCorvaneView::OnExposureStarted(int index, const SYSTEMTIME& end) {
  if (index == -1) {
    if (m_nSelected == -1 && m_pMain) m_pMain->StartTimedProgress(end);
    return;
  }
  if (!Thumbnail(index)) return;
  for (int i = 0; i < m_nThumbs; ++i)
    if (i != index) Thumbnail(i)->SetProgress(0, FALSE);
  Thumbnail(index)->StartTimedProgress(end);
}

void CCorvaneView::OnSystemState() {
  if (m_pStatusList) {
    m_pStatusList->SetBackgroundColor(ToColorRef(StatusColour(m_context.SystemState())));
    m_pStatusList->viewport()->update();
  }
  m_surface->update(ToQRect(m_layout.status));
  // A run that ended (stopped, aborted, failed) sends no last progress: no
  // strip may stay filled for an exposure that is not going on.
  if (m_context.SystemState() == kStateStopped) {
    if (m_pMain) m_pMain->SetProgress(0, FALSE);
    for (int i = 0; i < m_nThumbs; ++i)
      if (Thumbnail(i)) Thumbnail(i)->SetProgress(0, FALSE);
  }
}

// A line that comes while there is no status list is dropped.
void CCorvaneView::AddStatusLine(const std::string& text, bool newLine, const SYSTEMTIME& written) {
  if (m_pStatusList)
    m_pStatusList->AddLine(QString::fromStdString(text), newLine ? TRUE : FALSE, written);
}

void CCorvaneView::OnCalibrationModeChanged() {
  const bool on = m_context.CalibrationMode();
  m_poller->SetCalibrationMode(on);
  m_sunMoonTimer.stop();
  m_sunMoonTimer.setInterval(on ? 500 : 5000);
  // Before OnInitialUpdate the timer must stay stopped; that call starts it. The ammeter and
  // attenuator timers need no change, as their ticks test the mode themselves.
  if (m_bReady) m_sunMoonTimer.start();
  m_surface->update(ToQRect(m_layout.sunMoon));
  m_surface->update(ToQRect(m_layout.site));
}

void CCorvaneView::OnTemperature(CTempCtrl& gauge, const TEMPERATURE_READING& r, bool camera) {
  gauge.SetValid(r.Valid);
  // The cached mark is passed on for the camera gauge alone; the log line below gives it for both.
  if (camera) gauge.SetCached(r.Cached);
  gauge.SetLocked(r.Locked);
  gauge.SetTemperature(r.Temperature);
  gauge.SetSetpoint(r.Setpoint);
  gauge.update();
  // The gauge takes each reading; the throttle limits the log alone. Camera and wheel have one
  // each, so that neither uses up the other's turn.
  TemperatureLogThrottle& throttle = camera ? m_cameraLog : m_wheelLog;
  if (!throttle.Due()) return;
  if (auto log = m_context.Log()) {
    if (camera)
      log->LogDebug(
          "CCorvaneView::OnupdateCameratemp() Current camera temp = %.1fC, setpoint = %.1fC, "
          "cached = %d",
          r.Temperature, r.Setpoint, r.Cached);
    else
      log->LogDebug(
          "CCorvaneView::OnUpdateFwtemp() Current filterwheel temp = %.1fC, setpoint = %.1fC, "
          "cached = %d",
          r.Temperature, r.Setpoint, r.Cached);
  }
}

// A payload is used only when PayloadAs finds the expected type, so a message with another payload
// or none changes no reading. Readings are stored and their panel marked; the text is made when it
// is painted.
void CCorvaneView::HandleMessage(platform::Message m) {
  using namespace platform;
  switch (m.id) {
    case WM_DISPLAY_CLICKED: {
      // The detour over the signed type brings back -1, which travels as a large unsigned number.
      const int i = static_cast<int>(static_cast<intptr_t>(m.wParam));
      // From here on new images and data no longer replace the main display, until a background
      // click sets this back to -1.
      m_nSelected = i;
      if (i != -1 && m_pMain) {
        m_pMain->SetFilterIndex(i);
        m_pMain->SetSelected(FALSE);
      }
      for (int k = 0; k < m_nThumbs; ++k)
        if (k != i) Thumbnail(k)->SetSelected(FALSE);
      // The type of the payload tells what was clicked. Exposure, binning and bit depth are taken
      // from the thumbnail, which holds them beside its bitmap.
      if (auto* bitmap = PayloadAs<BitmapPtr>(m.payload.get())) {
        CImageDisplayParentCtrl* thumb = ImageThumbnail(i);
        if (thumb && ImageMain() && *bitmap) {
          ImageMain()->SetImageInfo(thumb->GetExposure(), thumb->GetBinning());
          ImageMain()->SetImage(bitmap->get(), thumb->GetBitDepth());
        }
      } else if (auto* points = PayloadAs<std::vector<DATA_POINT>>(m.payload.get())) {
        if (i != -1 && DataMain()) {
          DataMain()->SetData(*points);
          // While a thumbnail is selected, OnProgress for index -1 leaves the main display alone,
          // so a strip of the running measurement would stay beside these points.
          DataMain()->SetProgress(0, FALSE);
        }
      }
      break;
    }
    case WM_POWER_SUPPLY_READING:
      if (auto* r = PayloadAs<POWER_SUPPLY_READING>(m.payload.get())) {
        m_dVolts = r->Volts;
        m_dAmps = r->Amps;
        m_surface->update(ToQRect(m_layout.sunMoon));
      }
      break;
    case WM_AMMETER_READING:
      if (auto* r = PayloadAs<AMMETER_READING>(m.payload.get())) {
        m_dAmmeter = r->Current;
        m_dRadiance = r->Radiance;
        m_surface->update(ToQRect(m_layout.site));
      }
      break;
    case WM_ATTENUATOR_POSITION:
      if (auto* r = PayloadAs<ATTENUATOR_READING>(m.payload.get())) {
        m_nAttenuator = r->Position;
        m_surface->update(ToQRect(m_layout.site));
      }
      break;
    case WM_WHEEL_TEMPERATURE:
      if (auto* r = PayloadAs<TEMPERATURE_READING>(m.payload.get()))
        OnTemperature(*m_pWheelGauge, *r, false);
      break;
    case WM_CAMERA_TEMPERATURE:
      if (auto* r = PayloadAs<TEMPERATURE_READING>(m.payload.get()))
        OnTemperature(*m_pCameraGauge, *r, true);
      break;
    case WM_IMAGE_SAVING:
      // wParam is the thumbnail index and a non-zero lParam means that saving is going on.
      if (CDisplayParentCtrlBase* t = Thumbnail(static_cast<int>(m.wParam)))
        t->SetSaving(m.lParam != 0 ? TRUE : FALSE);
      break;
    case WM_VIEW_OVERLAY_TEXT:
      if (m_pMain) {
        const auto* text = PayloadAs<std::string>(m.payload.get());
        m_pMain->ShowMessage(static_cast<int>(m.lParam),
                             text ? QString::fromStdString(*text) : QString());
      }
      break;
    default:
      break;
  }
}

// Ends the selection and lets the main display follow the newest content again, starting with what
// the last updated thumbnail holds.
void CCorvaneView::OnBackgroundClick() {
  if (CImageDisplayParentCtrl* main = ImageMain()) {
    main->ClearPoint();
  } else if (CDataDisplayParentCtrl* data = DataMain()) {
    // Must be tested before m_nSelected is reset. When no final block has come yet the method
    // returns below, and the points of the selected thumbnail would otherwise remain.
    if (m_nSelected != -1) data->ClearData();
  }
  if (m_pMain) m_pMain->SetSelected(FALSE);
  for (int i = 0; i < m_nThumbs; ++i) Thumbnail(i)->SetSelected(FALSE);
  m_nSelected = -1;
  const int j = m_nLastUpdated;
  if (j == -1 || !m_pMain) return;
  m_pMain->SetFilterIndex(j);
  if (CImageDisplayParentCtrl* main = ImageMain()) {
    if (CImageDisplayParentCtrl* thumb = ImageThumbnail(j)) {
      // A thumbnail without an image leaves the main display's picture as it is.
      if (SharedBitmap frame = thumb->Image())
        main->SetImage(std::move(frame), thumb->GetBitDepth());
    }
  } else if (CDataDisplayParentCtrl* data = DataMain()) {
    if (CDataDisplayParentCtrl* thumb = DataThumbnail(j)) data->SetData(thumb->GetData());
  }
}

// --- timers --------------------------------------------------------------------

void CCorvaneView::OnTimeTimer() {
  m_surface->update(ToQRect(m_layout.time));
}

// One timer does two jobs: in calibration mode it polls the power supply, otherwise it repaints
// the panel, and the painting fetches the sun and moon positions.
void CCorvaneView::OnSunMoonTimer() {
  if (m_context.CalibrationMode())
    m_poller->OnPowerSupplyTick();
  else
    m_surface->update(ToQRect(m_layout.sunMoon));
}

void CCorvaneView::OnAmmeterTimer() {
  if (m_context.CalibrationMode()) m_poller->OnAmmeterTick();
}

void CCorvaneView::OnAttenuatorTimer() {
  if (m_context.CalibrationMode()) m_poller->OnAttenuatorTick();
}

void CCorvaneView::OnWheelTimer() {
  if (!m_poller->OnWheelTick()) m_pWheelGauge->SetValid(FALSE);
  // Runs each second for both gauges, so the camera gauge also appears or goes from here and
  // OnCameraTimer need not place it.
  PlaceGauges();
}

void CCorvaneView::OnCameraTimer() {
  if (!m_poller->OnCameraTick()) m_pCameraGauge->SetValid(FALSE);
}

// Lines the log still holds back are written out about once a second, so a crash loses little of
// it.
void CCorvaneView::OnFlushTimer() {
  if (auto log = m_context.Log()) log->Flush();
}

// --- commands ------------------------------------------------------------------

void CCorvaneView::FillSnapshot(StateSnapshot& s) const {
  s.displayMode = m_nMode;
  s.thumbnailCount = m_nThumbs;
  s.applyToThumbnails = m_bApplyToThumbnails;
  s.hasData = m_pMain && m_pMain->HasData();
  if (CImageDisplayParentCtrl* main = ImageMain()) {
    s.bitDepth = main->GetBitDepth();
    s.stretch = main->GetStretch();
    s.crop = main->GetCrop();
    s.histogramVisible = main->IsHistogramVisible();
    s.crossSectionVisible = main->IsCrossSectionVisible();
    s.pointSelected = main->IsPointSelected();
    s.showPointValue = main->GetShowPointValue();
    s.selectionValid = main->IsSelectionValid();
  } else if (CDataDisplayParentCtrl* data = DataMain()) {
    s.autoScale = data->GetAutoScale();
    s.sampleLimited = data->IsSampleLimited();
  }
}

// Image commands do nothing in data mode and data commands nothing in image mode, because the
// lookup for the other kind gives null. An unknown id is ignored.
void CCorvaneView::ExecuteCommand(int id) {
  CImageDisplayParentCtrl* image = ImageMain();
  CDataDisplayParentCtrl* data = DataMain();
  auto thumbs = [this](auto fn) {
    for (int i = 0; i < m_nThumbs; ++i)
      if (CImageDisplayParentCtrl* t = ImageThumbnail(i)) fn(*t);
  };
  switch (id) {
    case ID_HISTOGRAMEQUALIZE:
      if (image) {
        // The new value comes from the main display and is set, not toggled, on the thumbnails, so
        // they agree with it even if they differed before.
        const BOOL on = !image->GetStretch();
        if (m_bApplyToThumbnails) thumbs([on](CImageDisplayParentCtrl& t) { t.SetStretch(on); });
        image->SetStretch(on);
      }
      break;
    case IDC_HISTOGRAMCROP:
      if (image) {
        const BOOL on = !image->GetCrop();
        if (m_bApplyToThumbnails)
          thumbs([on](CImageDisplayParentCtrl& t) { t.SetCrop(on, 5, 95); });
        image->SetCrop(on, 5, 95);
      }
      break;
    case ID_APPLYTOTHUMBNAILS:
      if (image) {
        m_bApplyToThumbnails = !m_bApplyToThumbnails;
        // Switching on copies the main display's settings: stretch on and crop off give the
        // thumbnails just that. Switching off clears both on the thumbnails, while the main
        // display keeps its own.
        const BOOL stretch = m_bApplyToThumbnails && image->GetStretch();
        const BOOL crop = m_bApplyToThumbnails && image->GetCrop();
        thumbs([&](CImageDisplayParentCtrl& t) {
          t.SetStretch(stretch);
          t.SetCrop(crop, 5, 95);
        });
      }
      break;
    case IDC_SHOWHISTOGRAM:
      if (image) image->ShowHistogram(!image->IsHistogramVisible());
      break;
    case IDC_SHOWSLICEHISTOGRAM:
      if (image) image->ShowCrossSection(!image->IsCrossSectionVisible());
      break;
    case ID_SHOWPOINTINFO:
      if (image) image->SetShowPointValue(!image->GetShowPointValue());
      break;
    case ID_CLEARSELECTION:
      if (image) image->ClearPoint();
      break;
    case ID_CENTERSELECTION:
      if (image) image->CenterOnPoint();
      break;
    case ID_ZOOM11:
      if (image) image->ZoomOneToOne();
      break;
    case ID_ZOOMALL:
      if (image) image->ZoomToFit();
      break;
    case ID_ZOOMIN:
      if (image) image->ZoomBy(2.0);
      break;
    case ID_ZOOMOUT:
      if (image) image->ZoomBy(0.5);
      break;
    case ID_ZOOMSELECTION:
      if (image) image->ZoomToSelection();
      break;
    case ID_DATA_AUTOSCALEY:
      if (data) data->SetAutoScale(!data->GetAutoScale());
      break;
    case ID_DATA_LIMITXSAMPLES:
      // The limit of 64 is passed both ways; the first argument says whether it applies.
      if (data) data->SetSampleLimit(!data->IsSampleLimited(), 64);
      break;
    default:
      break;
  }
}
