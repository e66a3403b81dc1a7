// The view on the offscreen platform: layout at two sizes in both modes,
// where new images and photometer blocks go, thumbnail and background
// clicks, progress, the commands, readings reaching the gauges, and
// screenshots of each mode.
#include <gtest/gtest.h>

#include <QTest>

#include "KitTestSupport.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/FakeIntegratingSphere.h"
#include "support/TestSupport.h"
#include "ui/view/CorvaneView.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using namespace std::chrono_literals;
using kit_test::Render;

class FakeContext : public IViewContext {
 public:
  bool HasDocument() override { return true; }
  int FilterCount() override { return filters; }
  std::string FilterLabel(int i) override { return "F" + std::to_string(630 + i); }
  double FilterWavelength(int i) override { return 630.0 + i * 10; }
  int SystemState() override { return state; }
  bool CalibrationMode() override { return calibration; }
  Site SiteInfo() override { return {"KTN", 67.856, 20.41, 1345, 1013, -21.4}; }
  SunMoon Ephemeris() override { return {-18.2, 12.5, 44.0}; }
  std::shared_ptr<CLogFile> Log() override { return nullptr; }
  int filters = 4;
  int state = 1;
  bool calibration = false;
};

class FakeDevices : public IViewDevices {
 public:
  std::shared_ptr<CInstrumentBase> Instrument() override { return instrument.Get(); }
  std::shared_ptr<IIntegratingSphere> Sphere() override {
    return std::shared_ptr<IIntegratingSphere>(std::shared_ptr<void>(), sphere);  // the test's own
  }
  bool AttenuatorInitialized() override { return true; }
  bool AttenuatorBusy() override { return false; }
  bool AttenuatorPosition(int& p) override {
    p = 2500;
    return true;
  }
  CSharedSlot<CInstrumentBase> instrument;
  IIntegratingSphere* sphere = nullptr;
};

class WheelInstrument : public CDevicelessInstrument {
 public:
  WheelInstrument() : CDevicelessInstrument(nullptr) {
    _INSTRUMENT_SETTINGS s = GetInstrumentSettings();
    s.TempController = TC_CNI32;
    SetInstrumentSettings(s);
    SetConnected(true);
  }
  bool GetCurrentTemperature(double* c) override {
    *c = 23.4;
    return true;
  }
  bool GetTemperatureSetpoint(double* c) override {
    *c = 23.0;
    return true;
  }
};

BitmapPtr Frame(int side, int value) {
  BitmapPtr b(FreeImage_Allocate(side, side, 8));
  for (int y = 0; y < side; ++y) std::memset(FreeImage_GetScanLine(b.get(), y), value, side);
  return b;
}

std::unique_ptr<CAMERA_IMAGE> Image(int position, int value) {
  IMAGE_INFO info;
  info.FilterPosition = position;
  info.ExposureMs = 1000 * position;
  info.Binning = "2x2";
  info.BitDepth = 8;
  return std::make_unique<CAMERA_IMAGE>(Frame(64, value), info);
}

std::unique_ptr<PHOTOMETER_DATA> Block(int filter, std::vector<uint32_t> counts) {
  auto d = std::make_unique<PHOTOMETER_DATA>();
  d->FilterNumber = filter;
  for (size_t i = 0; i < counts.size(); ++i) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 27;
    t.wSecond = static_cast<WORD>(i % 60);
    d->Stamps.push_back(t);
  }
  d->Counts = std::move(counts);
  return d;
}

bool ProgressShown(CDisplayParentCtrlBase* frame) {
  if (auto* image = dynamic_cast<CImageDisplayParentCtrl*>(frame))
    return image->Display().IsProgressVisible();
  if (auto* data = dynamic_cast<CDataDisplayParentCtrl*>(frame))
    return data->Display().IsProgressVisible();
  return false;
}

struct ViewFixture {
  explicit ViewFixture(int filters = 4, QSize size = QSize(1600, 900)) {
    context.filters = filters;
    v = std::make_unique<CCorvaneView>(context, devices);
    v->resize(size);
    v->OnInitialUpdate();
    v->show();
    QApplication::processEvents();
  }
  int MainShown(int value) {
    CImageDisplayParentCtrl* main = v->ImageMain();
    QImage copy = main ? main->Display().DisplayCopy() : QImage();
    return !copy.isNull() && qGray(copy.pixel(0, 0)) == value;
  }
  FakeContext context;
  FakeDevices devices;
  std::unique_ptr<CCorvaneView> v;
};

TEST(View, LayoutAtTwoSizesAndBothModes) {
  for (QSize size : {QSize(800, 600), QSize(1600, 900)}) {
    for (int mode : {view::DISPLAY_MODE_IMAGE, view::DISPLAY_MODE_DATA}) {
      ViewFixture f(4, size);
      f.v->SetDisplayMode(mode);
      QApplication::processEvents();
      const QSize area = f.v->Surface().size();
      EXPECT_GE(area.width(), 975);
      EXPECT_GE(area.height(), 750);
      const view::ViewLayout expected = view::LayoutView(area.width(), area.height(), 4);
      ASSERT_EQ(f.v->ThumbnailCount(), 4);
      ASSERT_TRUE(f.v->MainDisplay());
      EXPECT_EQ(f.v->MainDisplay()->geometry(),
                QRect(expected.main.x, expected.main.y, expected.main.w, expected.main.h));
      for (int i = 0; i < 4; ++i) {
        const view::Rect& r = expected.thumbnails[i];
        EXPECT_EQ(f.v->Thumbnail(i)->geometry(), QRect(r.x, r.y, r.w, r.h)) << i;
      }
      const view::Rect list = view::StatusListRect(expected.status);
      EXPECT_EQ(f.v->StatusList()->geometry(), QRect(list.x, list.y, list.w, list.h));
      EXPECT_EQ(mode == view::DISPLAY_MODE_IMAGE, f.v->ImageMain() != nullptr);
      EXPECT_EQ(mode == view::DISPLAY_MODE_DATA, f.v->DataMain() != nullptr);
      if (mode == view::DISPLAY_MODE_IMAGE) {
        f.v->OnNewImage(Image(1, 60));
        f.v->OnNewImage(Image(3, 200));
        ASSERT_TRUE(WaitUntil([&] { return f.MainShown(200); })) << "no image in the main display";
      } else {
        f.v->OnPhotometerData(Block(0, {100, 120, 110}), true);
        f.v->OnPhotometerDataCont(Block(0, {150, 160, 170, 155, 165}));
        f.v->OnPhotometerData(Block(2, {300, 320}), true);
      }
      f.v->AddStatusLine("Connected to the instrument.", true);
      kit_test::SaveScreenshot(f.v->grab().toImage(),
                               QString("view-%1-%2x%3")
                                   .arg(mode == view::DISPLAY_MODE_IMAGE ? "image" : "data")
                                   .arg(size.width())
                                   .arg(size.height()));
    }
  }
}

TEST(View, ImagesGoToTheirThumbnailAndTheMainDisplay) {
  ViewFixture f(4);
  f.v->OnNewImage(Image(3, 90));
  EXPECT_EQ(f.v->LastUpdatedIndex(), 2);
  EXPECT_EQ(f.v->MainDisplay()->FilterIndex(), 2);
  EXPECT_EQ(f.v->MainDisplay()->CaptionText(), "Filter #3: F632");
  EXPECT_EQ(f.v->ImageMain()->GetExposure(), 3000);
  EXPECT_EQ(f.v->ImageMain()->GetBinning(), "2x2");
  ASSERT_TRUE(WaitUntil([&] { return f.MainShown(90); }));
  EXPECT_TRUE(f.v->ImageThumbnail(2)->HasData());
  EXPECT_FALSE(f.v->ImageThumbnail(1)->HasData());
  // A position outside the filters is ignored.
  f.v->OnNewImage(Image(9, 10));
  f.v->OnNewImage(Image(0, 10));
  EXPECT_EQ(f.v->LastUpdatedIndex(), 2);
  // Photometer blocks in IMAGE mode are freed and change nothing.
  f.v->OnPhotometerData(Block(0, {1, 2}), true);
  EXPECT_EQ(f.v->LastUpdatedIndex(), 2);
}

TEST(View, ThumbnailClickHoldsTheMainDisplayUntilTheBackground) {
  ViewFixture f(4);
  f.v->OnNewImage(Image(2, 40));
  ASSERT_TRUE(WaitUntil([&] { return f.v->ImageThumbnail(1)->Display().ShownCount() > 0; }));
  Render(f.v->ImageThumbnail(1)->Display());
  QTest::mouseClick(&f.v->ImageThumbnail(1)->Display(), Qt::LeftButton, {}, QPoint(30, 30));
  ASSERT_TRUE(WaitUntil([&] { return f.v->SelectedIndex() == 1; })) << "the click never arrived";
  EXPECT_TRUE(f.v->ImageThumbnail(1)->Display().IsSelected());
  // New images fill the thumbnails only.
  f.v->OnNewImage(Image(4, 250));
  ASSERT_TRUE(WaitUntil([&] { return f.v->ImageThumbnail(3)->Display().ShownCount() > 0; }));
  QApplication::processEvents();
  EXPECT_TRUE(f.MainShown(40)) << "the main display left the chosen thumbnail";
  EXPECT_EQ(f.v->MainDisplay()->FilterIndex(), 1);
  f.v->OnProgress(-1, 50);
  EXPECT_FALSE(ProgressShown(f.v->MainDisplay()));
  // The background brings the newest thumbnail back.
  f.v->OnBackgroundClick();
  EXPECT_EQ(f.v->SelectedIndex(), -1);
  EXPECT_FALSE(f.v->ImageThumbnail(1)->Display().IsSelected());
  EXPECT_EQ(f.v->MainDisplay()->FilterIndex(), 3);
  ASSERT_TRUE(WaitUntil([&] { return f.MainShown(250); }));
}

TEST(View, ProgressShowsOnOneThumbnailAtATime) {
  ViewFixture f(4);
  f.v->OnProgress(1, 30);
  f.v->OnProgress(2, 60);
  EXPECT_FALSE(ProgressShown(f.v->Thumbnail(1)));
  EXPECT_TRUE(ProgressShown(f.v->Thumbnail(2)));
  f.v->OnProgress(2, -1);
  EXPECT_FALSE(ProgressShown(f.v->Thumbnail(2))) << "-1 hides the strip";
  f.v->OnProgress(7, 10);  // outside the thumbnails: ignored
  f.v->OnProgress(-1, 40);
  EXPECT_TRUE(ProgressShown(f.v->MainDisplay()));
}

// Counts what reaches a widget: shows, hides and paints.
struct WidgetEvents : QObject {
  explicit WidgetEvents(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) ++shownOrHidden;
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int shownOrHidden = 0;
  int paints = 0;
};

// The camera reports its progress at every poll, mostly with the value
// already shown: such a report shows, hides and repaints nothing; a new
// percent repaints the strip alone.
TEST(View, ProgressRepaintsOnlyWhenItsValueChanges) {
  ViewFixture f(4);
  f.v->OnProgress(2, 40);
  f.v->OnProgress(-1, 40);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  CImageDisplayCtrl& thumb = dynamic_cast<CImageDisplayParentCtrl*>(f.v->Thumbnail(2))->Display();
  CImageDisplayCtrl& main = dynamic_cast<CImageDisplayParentCtrl*>(f.v->MainDisplay())->Display();
  WidgetEvents thumbStrip(&thumb.ProgressStrip()), mainStrip(&main.ProgressStrip());
  WidgetEvents thumbDisplay(&thumb), mainDisplay(&main);
  for (int poll = 0; poll < 50; ++poll) {
    f.v->OnProgress(2, 40);
    f.v->OnProgress(-1, 40);
    QApplication::processEvents();
  }
  for (const WidgetEvents* w : {&thumbStrip, &mainStrip, &thumbDisplay, &mainDisplay}) {
    EXPECT_EQ(w->shownOrHidden, 0);
    EXPECT_EQ(w->paints, 0);
  }
  f.v->OnProgress(2, 41);
  QApplication::processEvents();
  EXPECT_EQ(thumbStrip.shownOrHidden, 0);
  EXPECT_GE(thumbStrip.paints, 1) << "a new percent is shown";
  EXPECT_TRUE(ProgressShown(f.v->Thumbnail(2)));
}

// A run that ends, however it ends, leaves no progress strip filled; one
// still running keeps its strips.
TEST(View, ProgressStripsGoWhenTheRunStops) {
  ViewFixture f(4);
  f.context.state = 2;
  f.v->OnProgress(2, 60);
  f.v->OnProgress(-1, 80);
  f.v->OnSystemState();
  EXPECT_TRUE(ProgressShown(f.v->Thumbnail(2)));
  EXPECT_TRUE(ProgressShown(f.v->MainDisplay()));
  f.context.state = 1;
  f.v->OnSystemState();
  EXPECT_FALSE(ProgressShown(f.v->MainDisplay()));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(ProgressShown(f.v->Thumbnail(i))) << i;
}

TEST(View, PhotometerBlocksInDataMode) {
  ViewFixture f(3);
  f.v->SetDisplayMode(view::DISPLAY_MODE_DATA);
  f.v->OnPhotometerData(Block(0, {1, 2, 4}), true);
  EXPECT_EQ(f.v->LastUpdatedIndex(), 0);
  ASSERT_EQ(f.v->DataThumbnail(0)->GetData().size(), 1u);
  EXPECT_EQ(f.v->DataThumbnail(0)->GetData()[0].Count, 2u) << "one averaged point per block";
  EXPECT_EQ(f.v->DataMain()->GetData().size(), 3u) << "the block replaces the main series";
  f.v->OnPhotometerDataCont(Block(0, {7, 8}));
  EXPECT_EQ(f.v->DataMain()->GetData().size(), 5u);
  // A block that is not final reaches only the main display.
  f.v->OnPhotometerData(Block(1, {5, 5}), false);
  EXPECT_FALSE(f.v->DataThumbnail(1)->HasData());
  EXPECT_EQ(f.v->LastUpdatedIndex(), 0) << "follows the newest final block";
  // The background click shows the newest thumbnail's points.
  f.v->OnBackgroundClick();
  EXPECT_EQ(f.v->DataMain()->GetData().size(), 1u);
  f.v->OnClearAllData();
  EXPECT_FALSE(f.v->DataMain()->HasData());
  EXPECT_FALSE(f.v->DataThumbnail(0)->HasData());
}

TEST(View, RebuildThatRemovesTheSelectedThumbnailFollowsNewContent) {
  ViewFixture f(6);
  f.v->MessageTarget().Send(platform::WM_DISPLAY_CLICKED, 5, 0,
                            platform::MakePayload<BitmapPtr>(Frame(32, 10)));
  EXPECT_EQ(f.v->SelectedIndex(), 5);
  f.v->SetFilterCount(2);
  f.v->CreateDisplayControls();
  EXPECT_EQ(f.v->SelectedIndex(), -1);
  EXPECT_EQ(f.v->LastUpdatedIndex(), -1);
  f.v->OnNewImage(Image(2, 77));
  ASSERT_TRUE(WaitUntil([&] { return f.MainShown(77); })) << "the main display stayed frozen";
  // A selection that still exists is kept.
  f.v->MessageTarget().Send(platform::WM_DISPLAY_CLICKED, 1, 0,
                            platform::MakePayload<BitmapPtr>(Frame(32, 10)));
  f.v->SetFilterCount(4);
  EXPECT_EQ(f.v->SelectedIndex(), 1);
}

TEST(View, CommandsAndTheirRules) {
  ViewFixture f(2);
  view::StateSnapshot s;
  f.v->FillSnapshot(s);
  EXPECT_FALSE(view::RuleFor(view::ID_ZOOMIN, s).enabled) << "no image yet";
  f.v->OnNewImage(Image(1, 120));
  ASSERT_TRUE(WaitUntil([&] { return f.MainShown(120); }));
  f.v->FillSnapshot(s);
  EXPECT_TRUE(view::RuleFor(view::ID_ZOOMIN, s).enabled);
  EXPECT_TRUE(view::RuleFor(view::ID_HISTOGRAMEQUALIZE, s).enabled);
  EXPECT_FALSE(view::RuleFor(view::IDC_HISTOGRAMCROP, s).enabled);
  f.v->ExecuteCommand(view::ID_APPLYTOTHUMBNAILS);
  f.v->ExecuteCommand(view::ID_HISTOGRAMEQUALIZE);
  f.v->FillSnapshot(s);
  EXPECT_TRUE(view::RuleFor(view::ID_HISTOGRAMEQUALIZE, s).checked);
  EXPECT_TRUE(view::RuleFor(view::IDC_HISTOGRAMCROP, s).enabled);
  EXPECT_TRUE(view::RuleFor(view::ID_APPLYTOTHUMBNAILS, s).checked);
  EXPECT_TRUE(f.v->ImageThumbnail(1)->GetStretch()) << "applied to the thumbnails";
  f.v->ExecuteCommand(view::IDC_SHOWSLICEHISTOGRAM);
  f.v->FillSnapshot(s);
  EXPECT_TRUE(view::RuleFor(view::IDC_SHOWSLICEHISTOGRAM, s).checked);
  f.v->ExecuteCommand(view::ID_ZOOMIN);
  EXPECT_TRUE(f.v->ImageMain()->Display().IsAnimating());
  // Data commands do nothing in IMAGE mode.
  f.v->ExecuteCommand(view::ID_DATA_AUTOSCALEY);
  f.v->SetDisplayMode(view::DISPLAY_MODE_DATA);
  f.v->OnPhotometerData(Block(0, {5, 6}), true);
  f.v->ExecuteCommand(view::ID_DATA_LIMITXSAMPLES);
  f.v->FillSnapshot(s);
  EXPECT_TRUE(view::RuleFor(view::ID_DATA_LIMITXSAMPLES, s).checked);
  f.v->ExecuteCommand(view::ID_ZOOMIN);  // an image command in DATA does nothing
  EXPECT_EQ(f.v->DataMain()->GetData().size(), 2u);
}

TEST(View, ReadingsReachTheGaugesAndPanels) {
  ViewFixture f(1);
  f.devices.instrument.Set(std::make_shared<WheelInstrument>());
  f.v->OnWheelTimer();
  ASSERT_TRUE(WaitUntil([&] { return f.v->WheelGauge()->IsValid(); })) << "no wheel reading";
  EXPECT_TRUE(f.v->WheelGauge()->IsLocked());
  EXPECT_DOUBLE_EQ(f.v->WheelGauge()->GetTemperature(), 23.4);
  EXPECT_FALSE(f.v->WheelGauge()->isHidden()) << "the wheel gauge is wanted";
  EXPECT_TRUE(f.v->CameraGauge()->isHidden()) << "no camera";
  f.v->OnCameraTimer();
  EXPECT_FALSE(f.v->CameraGauge()->IsValid());
  f.devices.instrument.Set(nullptr);
  f.v->OnWheelTimer();
  EXPECT_FALSE(f.v->WheelGauge()->IsValid()) << "no instrument: no valid reading";

  // Calibration mode: the rig's readings go to their panels.
  testing_support::FakeIntegratingSphere rig;
  rig.SetDefault("IsConnected", TRUE);
  rig.SetDefault("IsReady", TRUE);
  f.devices.sphere = &rig;
  f.context.calibration = true;
  f.v->OnCalibrationModeChanged();
  EXPECT_EQ(f.v->TimerInterval(1095), 500);
  EXPECT_TRUE(f.v->Poller().CalibrationThreadsRunning());
  EXPECT_DOUBLE_EQ(f.v->Poller().PublishedWavelength(), 630.0) << "the first filter's";
  f.v->OnSunMoonTimer();
  f.v->OnAttenuatorTimer();
  ASSERT_TRUE(
      WaitUntil([&] { return f.v->PowerSupplyVolts() > -1 && f.v->AttenuatorPosition() == 2500; }));
  kit_test::SaveScreenshot(f.v->grab().toImage(), "view-calibration");
  f.context.calibration = false;
  f.v->OnCalibrationModeChanged();
  EXPECT_EQ(f.v->TimerInterval(1095), 5000);
  EXPECT_FALSE(f.v->Poller().CalibrationThreadsRunning());
}

// The program starts in calibration mode: the view is made before the mode
// is known, and its first update, with the project, starts the rig's polls.
TEST(View, CalibrationModeKnownAtTheFirstUpdateFillsTheRigPanels) {
  FakeContext context;
  FakeDevices devices;
  testing_support::FakeIntegratingSphere rig;
  rig.SetDefault("IsConnected", TRUE);
  rig.SetDefault("IsReady", TRUE);
  devices.sphere = &rig;
  CCorvaneView view(context, devices);
  EXPECT_FALSE(view.Poller().CalibrationThreadsRunning());
  context.calibration = true;
  view.OnInitialUpdate();
  EXPECT_TRUE(view.Poller().CalibrationThreadsRunning());
  EXPECT_EQ(view.TimerInterval(1095), 500);
  view.OnSunMoonTimer();
  view.OnAmmeterTimer();
  view.OnAttenuatorTimer();
  EXPECT_TRUE(
      WaitUntil([&] { return view.PowerSupplyVolts() > -1 && view.AttenuatorPosition() == 2500; }));
}

TEST(View, StatusListColourFollowsTheSystemState) {
  ViewFixture f(0);
  f.context.state = 2;
  f.v->OnSystemState();
  EXPECT_EQ(f.v->StatusList()->GetBackgroundColor(), view::ToColorRef(0xFF00FF7F));
  f.context.state = 3;
  f.v->OnSystemState();
  EXPECT_EQ(f.v->StatusList()->GetBackgroundColor(), view::ToColorRef(0xFFDAA520));
  EXPECT_EQ(f.v->TimerInterval(1094), 250);
}

}  // namespace

namespace {

// Counts its live copies, to see that dropped messages free their payload.
struct Counted {
  Counted() { ++alive; }
  Counted(const Counted&) { ++alive; }
  ~Counted() { --alive; }
  static inline int alive = 0;
};

// Messages still queued for a view that goes are freed with their payload,
// and so are frames a display is still processing (LeakSanitizer checks
// the bitmaps).
TEST(View, MessagesAndFramesLeftWhenTheViewGoesAreFreed) {
  auto f = std::make_unique<ViewFixture>(2);
  f->v->OnNewImage(Image(1, 30));
  for (int i = 0; i < 5; ++i) {
    f->v->MessageTarget().Post(platform::WM_DISPLAY_CLICKED, 1, 0,
                               platform::MakePayload<Counted>());
    f->v->MessageTarget().Post(platform::WM_CAMERA_TEMPERATURE, 0, 0,
                               platform::MakePayload<Counted>());
  }
  EXPECT_EQ(Counted::alive, 10) << "queued, not yet handled";
  f.reset();  // before the queue is handled
  QApplication::processEvents();
  EXPECT_EQ(Counted::alive, 0) << "payloads of dropped messages leaked";
}

TEST(View, DisplaysFollowAProjectReadAfterItWasHandedOver) {
  // Start-up: the document is handed to the window before its filters are
  // read, and the window is told again once it has been read.
  ViewFixture f(0);
  EXPECT_EQ(f.v->ThumbnailCount(), 0);
  f.context.filters = 2;
  f.v->OnInitialUpdate();
  QApplication::processEvents();
  ASSERT_EQ(f.v->ThumbnailCount(), 2);
  f.v->OnNewImage(Image(2, 120));
  EXPECT_EQ(f.v->LastUpdatedIndex(), 1) << "a frame of the second filter reaches its thumbnail";
  // Told again with nothing changed, the displays keep what they show.
  CDisplayParentCtrlBase* before = f.v->Thumbnail(1);
  f.v->OnInitialUpdate();
  EXPECT_EQ(f.v->Thumbnail(1), before);
}

}  // namespace
