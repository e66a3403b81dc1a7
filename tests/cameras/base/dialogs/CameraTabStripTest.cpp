// The camera settings tab strip on the simulated cameras: which page shows,
// what happens to the instrument's driver, and how pages plug in.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTabWidget>

// Every kind of the program registered, so the strip shows their titles.
#include "cameras/CameraVendorsKit.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/AtikVendor.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraVendor.h"
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "cameras/zwo/ZWOCam.h"
#include "cameras/zwo/ZwoVendor.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/TestSupport.h"
#include "ui/qt/KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A page with the operations as plain members, like the drivers' own pages.
class PlainPage : public QWidget {
 public:
  void EnableControls(BOOL enable) { enabled = enable; }
  BOOL ValidateAndSaveSelections() { return accept; }
  void RefreshControls() { ++refreshes; }
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() {
    return std::make_shared<_CAMERA_SETTINGS>(kept);
  }
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> s, BOOL) {
    if (s && s->CameraType == CAMERA_ZWO) kept = *s;
  }
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS& s) { s.ZLCSettings.ZLCFile = "page.cal"; }
  void SetInstrumentSettings(const _INSTRUMENT_SETTINGS& s) { seenModel = s.Model; }

  BOOL enabled = FALSE;
  BOOL accept = TRUE;
  int refreshes = 0;
  int seenModel = -1;
  _CAMERA_SETTINGS kept{CAMERA_ZWO};
};

class CameraTabStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterZWOCameraDriver();
    RegisterArtemisCameraDriver();
  }
  CCameraSettingsTabCtrl* MakeStrip() {
    std::vector<CAMERA_PAGE_ENTRY> pages{{TAB_ZWO, [this](QWidget*) {
                                            page = new PlainPage;
                                            return new CCameraPageAdapter<PlainPage>(page);
                                          }}};
    return new CCameraSettingsTabCtrl(pages, [this] { return instrument; });
  }
  testing_support::ScopedEnvironment env;
  std::shared_ptr<CInstrumentBase> instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  PlainPage* page = nullptr;
};

TEST_F(CameraTabStripTest, CameraModelsKeepTheDriverInStepWithTheChoice) {
  std::unique_ptr<CCameraSettingsTabCtrl> strip(MakeStrip());
  strip->resize(400, 300);
  instrument->SetCameraType(CAMERA_ZWO);
  const auto zwo = instrument->GetCamera();
  ASSERT_TRUE(zwo);
  strip->SetCurTab(MODEL_HALDEN, CAMERA_ZWO, {}, FALSE);
  EXPECT_EQ(strip->CurrentTab(), TAB_ZWO);
  EXPECT_EQ(instrument->GetCamera(), zwo);  // the same type keeps its driver
  EXPECT_EQ(page->refreshes, 1);

  // A poll holding the old driver keeps it alive while it is replaced.
  std::shared_ptr<CCameraBase> heldByPoll = instrument->GetCamera();
  strip->SetCurTab(MODEL_HALDEN, CAMERA_ATIK, {}, FALSE);
  EXPECT_EQ(strip->CurrentTab(), TAB_ATIK);
  EXPECT_EQ(instrument->GetCameraType(), CAMERA_ATIK);
  EXPECT_NE(instrument->GetCamera(), zwo);
  EXPECT_EQ(heldByPoll->GetCameraType(), CAMERA_ZWO);
  // The Atik page is not plugged in here: the placeholder asks for a camera.
  auto* placeholder = dynamic_cast<CCameraDefaultTabDlg*>(strip->Page(TAB_ATIK));
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Message(), "PLEASE SELECT A CAMERA TYPE");

  strip->SetCurTab(MODEL_KESTLE, 5, {}, FALSE);
  EXPECT_EQ(strip->CurrentTab(), TAB_DEFAULT);
  EXPECT_EQ(strip->DefaultPage()->Message(), "PLEASE SELECT A CAMERA TYPE");
  EXPECT_EQ(instrument->GetCameraType(), 0);  // type 5 has no driver
  EXPECT_FALSE(instrument->GetCamera());
  kit_test::SaveScreenshot(strip->grab().toImage(), "camera_tab_strip_default");
}

TEST_F(CameraTabStripTest, PhotometerAndUnknownModels) {
  std::unique_ptr<CCameraSettingsTabCtrl> strip(MakeStrip());
  instrument->SetCameraType(CAMERA_ZWO);
  _INSTRUMENT_SETTINGS s;
  s.Model = MODEL_PELLOR_VF;
  strip->SetCurTab(MODEL_PELLOR_VF, CAMERA_IXON, s, TRUE);
  EXPECT_EQ(strip->CurrentTab(), TAB_DEFAULT);
  EXPECT_EQ(strip->DefaultPage()->Message(), "NO AVAILABLE SETTINGS");
  EXPECT_FALSE(instrument->GetCamera());
  EXPECT_EQ(page->seenModel, MODEL_PELLOR_VF);  // every page got the record

  strip->SetCurTab(7, CAMERA_ZWO, s, FALSE);
  EXPECT_EQ(strip->CurrentTab(), TAB_DEFAULT);
}

TEST_F(CameraTabStripTest, SettingsGoToThePageOfTheirTypeAndBackToTheDriver) {
  std::unique_ptr<CCameraSettingsTabCtrl> strip(MakeStrip());
  instrument->SetCameraType(CAMERA_ZWO);
  strip->SetCurTab(MODEL_HALDEN, CAMERA_ZWO, {}, TRUE);
  EXPECT_TRUE(page->parentWidget() != nullptr);
  EXPECT_TRUE(strip->Page(TAB_ZWO)->IsCameraSelectionLocked());
  strip->SetCameraSettings(std::make_shared<_CAMERA_SETTINGS>(CAMERA_IXON));
  EXPECT_EQ(page->kept.CameraType, CAMERA_ZWO);  // another type's record is ignored
  strip->EnablePage(true);
  EXPECT_TRUE(page->enabled);
  page->accept = FALSE;
  EXPECT_FALSE(strip->ValidatePage());
  EXPECT_EQ(strip->GetCameraSettings()->CameraType, CAMERA_ZWO);
  _INSTRUMENT_SETTINGS s;
  // Only a page that says it has instrument settings hands them over.
  EXPECT_FALSE(strip->GetPageInstrumentSettings(s));
}

// A kind the strip was not written for: its record alone gives its tab, its
// title and the driver the choice puts into the instrument.
TEST_F(CameraTabStripTest, ARegisteredKindShowsItsOwnTab) {
  constexpr int kFakeType = 42, kFakeTab = 9;
  CAMERA_VENDOR fake;
  fake.type = kFakeType;
  fake.key = "fake";
  fake.tabTitle = "Fake Camera";
  fake.tab = kFakeTab;
  // Any driver will do; its type is what the instrument is asked for.
  fake.driver = [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CArtemisCam>(std::move(log));
  };
  ASSERT_TRUE(RegisterCameraVendor(fake));
  struct Unregister {
    ~Unregister() { UnregisterCameraVendor(kFakeType); }
  } unregister;
  PlainPage* fakePage = nullptr;
  std::vector<CAMERA_PAGE_ENTRY> pages{{kFakeTab, [&](QWidget*) {
                                          fakePage = new PlainPage;
                                          return new CCameraPageAdapter<PlainPage>(fakePage);
                                        }}};
  std::unique_ptr<CCameraSettingsTabCtrl> strip(
      new CCameraSettingsTabCtrl(pages, [this] { return instrument; }));
  auto* tabs = strip->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), kFakeTab + 1);
  EXPECT_EQ(tabs->tabText(kFakeTab), "Fake Camera");
  EXPECT_EQ(tabs->tabText(TAB_ZWO), "ZWO");
  EXPECT_EQ(tabs->tabText(8), "");  // a place nobody has

  strip->SetCurTab(MODEL_HALDEN, kFakeType, {}, FALSE);
  EXPECT_EQ(strip->CurrentTab(), kFakeTab);
  EXPECT_EQ(fakePage->refreshes, 1);
  EXPECT_EQ(instrument->GetCameraType(), kFakeType);
  EXPECT_TRUE(instrument->GetCamera());
  for (int tab = 0; tab < tabs->count(); ++tab)
    EXPECT_EQ(tabs->isTabEnabled(tab), tab == kFakeTab) << tab;
}

}  // namespace
