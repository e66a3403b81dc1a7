// The rules of the Andor settings pages on the simulated Andor cameras:
// what each list offers and selects, what is enabled, and what the page
// writes back into its record.
#include "cameras/andor/AndorPage.h"

#include <gtest/gtest.h>

#include "AndorTestKit.h"

namespace {

using namespace andor;
using andor_test::AndorFixture;
using Items = std::vector<std::string>;

// Tests that use this model expect the page to show it as 40x20, so the size and binning checks
// below depend on the kit's two constants.
SimCameraModel IkonModel() {
  return SimCameraModel::Ikon(andor_test::kIkonWidth, andor_test::kIkonHeight);
}
SimCameraModel IxonModel() {
  return SimCameraModel::Ixon(andor_test::kIxonSize, andor_test::kIxonSize);
}

// The page rules run against real driver objects on a simulated SDK. A test first puts its cameras
// in the library with Use(), then points the driver member at one of the two drivers, then builds
// a page and checks its View(), its record and the questions put to the prompt.
class AndorPageTest : public AndorFixture {
 protected:
  // The library holds exactly these cameras.
  void Use(std::vector<SimCameraModel> cameras) {
    // The SDK is replaced before the drivers because both take it when they are made. The driver
    // member is not touched here, so a test assigns it after Use(); an earlier value would still
    // be a driver on the previous SDK.
    sdk = std::make_shared<SimAndorSdk>(std::move(cameras));
    ikon = std::make_shared<CIkonCam>(log, sdk);
    ixon = std::make_shared<CIXonCam>(log, sdk);
  }
  CIkonPage IkonPage() {
    // The page asks for the driver through the lambda, so it sees the member's value at the time
    // of the call. The prompt goes in as a plain pointer taken now: a test that replaces it does
    // so before making the page, and the fixture has to outlive the page.
    return CIkonPage([this] { return driver; }, log, prompt.get());
  }
  CIxonPage IxonPage() {
    return CIxonPage([this] { return driver; }, log, prompt.get());
  }

  std::shared_ptr<CIkonCam> ikon = std::make_shared<CIkonCam>(log, sdk);
  std::shared_ptr<CIXonCam> ixon = std::make_shared<CIXonCam>(log, sdk);
  // Null until a test assigns it. The page takes it as the base class and has to find out for
  // itself whether it is the kind it handles.
  std::shared_ptr<CCameraBase> driver;
};

TEST_F(AndorPageTest, RefreshListsTheCamerasAndChoosesALoneOne) {
  struct Case {
    int cameras;
    // Entry 0 is the placeholder, so camera i of the library sits at index i + 1. ChooseCamera()
    // takes the same list index.
    Items list;
    int selected;
    // True when a refresh finds no camera and tells the user so.
    bool asked;
    std::string description;
  };
  const Case cases[] = {
      {0, {"-- Select One --"}, 0, true, ""},
      {1, {"-- Select One --", "Cam0"}, 1, false, "Andor iKon; 16bit; 40x20"},
      {2, {"-- Select One --", "Cam0", "Cam1"}, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cameras);
    std::vector<SimCameraModel> models;
    for (int i = 0; i < c.cameras; ++i) models.push_back(IkonModel());
    Use(models);
    driver = ikon;
    // A new prompt for each case starts the question count at zero. It has to come before
    // IkonPage(), which takes its address.
    prompt = std::make_shared<platform::ScriptedPrompt>();
    CIkonPage page = IkonPage();
    page.Refresh();
    page.Refresh();  // filled again: each camera once
    EXPECT_EQ(page.View().cameras.items, c.list);
    EXPECT_EQ(page.View().cameras.selected, c.selected);
    EXPECT_EQ(page.View().description, c.description);
    // Rates come from a camera that has been read, and that happens by itself just for a lone one.
    // With two cameras the page waits for a choice, so the list stays empty.
    EXPECT_EQ(page.View().rates.items.empty(), c.cameras != 1);
    const auto asked = prompt->Questions();
    // Two refreshes ask one question each, which makes two.
    ASSERT_EQ(asked.size(), c.asked ? 2u : 0u);
    if (c.asked) {
      EXPECT_EQ(asked[0].text, "No detected cameras!\nPlease install your iKon camera.");
    }
    EXPECT_FALSE(ikon->IsCameraOpen());  // opened to read, closed again
  }
  EXPECT_TRUE(Logged("CIkonTabDlg::OnBnClickedIkonRefresh(): Refreshing camera settings ..."));
}

TEST_F(AndorPageTest, AFailedCameraCountIsLoggedAndListsNothing) {
  Use({IkonModel()});
  driver = ixon;
  sdk->FailCall("GetAvailableCameras", DRV_ERROR_ACK);
  CIxonPage page = IxonPage();
  page.Refresh();
  EXPECT_EQ(page.View().cameras.items, Items{"-- Select One --"});
  EXPECT_TRUE(Logged("pCam->GetTotalNumCams() failed."));
  EXPECT_TRUE(Logged("CIxonTabDlg::OnBnClickedIxonRefresh(): Refreshing camera settings ..."));
  // A count that fails is not a count of zero: it goes to the log, and the user is not told to
  // install a camera.
  EXPECT_TRUE(prompt->Questions().empty());
}

TEST_F(AndorPageTest, TheChosenIkonOffersWhatItSupports) {
  Use({IkonModel()});
  driver = ikon;
  CIkonPage page = IkonPage();
  page.Refresh();
  // A reference to the page's live view, so the choices made further down show through it without
  // another View() call.
  const ANDOR_PAGE_VIEW& v = page.View();
  EXPECT_EQ(v.shiftSpeeds.items, (Items{"38.55", "76.95"}));
  EXPECT_EQ(v.shiftSpeeds.selected, 0);  // the recommended speed
  EXPECT_EQ(v.amplitudes.items, (Items{"Normal", "+1", "+2", "+3", "+4"}));
  EXPECT_EQ(v.amplitudes.selected, 0);
  EXPECT_EQ(v.rates.items, (Items{"5 MHz", "3 MHz", "1 MHz", "100 kHz", "50 kHz"}));
  EXPECT_EQ(v.rates.selected, 0);
  EXPECT_EQ(v.bitDepth, "16-bit");
  // No gain chosen in the record: the last one.
  EXPECT_EQ(v.gains.items, (Items{"1.0x", "2.0x", "4.0x"}));
  // Index 2 of the three gains is "4.0x".
  EXPECT_EQ(v.gains.selected, 2);
  EXPECT_EQ(v.setpointMin, -100);
  EXPECT_EQ(v.setpointMax, 20);
  EXPECT_EQ(v.setpoint, -80);
  EXPECT_EQ(page.Settings().ValidBinning, 1 | 2 | 4 | 8 | 16);  // 20 rows: no 32
  EXPECT_EQ(page.Settings().ParallelSize, 40);
  EXPECT_EQ(page.Settings().SerialSize, 20);

  // The slow channel has no 4x gain.
  page.ChooseReadoutRate(4);
  // Entry 4 is "50 kHz". It comes back below as channel 1, speed 1, so the first three rates
  // belong to channel 0 and the last two to channel 1. Choosing a rate rebuilds the gain list for
  // its channel, which is why the gain is chosen after the rate.
  EXPECT_EQ(v.gains.items, (Items{"1.0x", "2.0x"}));
  page.ChooseGain(0);
  page.ChooseAmplitude(3);
  page.ChooseShiftSpeed(1);
  page.SetFlipVertical(true);
  const _IKON_SETTINGS s = page.GetSettings();
  EXPECT_EQ(s.CameraName, "Cam0");
  EXPECT_EQ(s.ADChannel, 1);
  EXPECT_EQ(s.ReadoutSpeed, 1);
  EXPECT_EQ(s.PreAmpGainDefault, "1.0x");
  EXPECT_EQ(s.VoltageAmplitude, 3);
  EXPECT_EQ(s.VerticalShiftSpeedIndex, 1);
  // The tolerance is tighter than a float can meet: 76.95f widened to double is off by about 3e-6.
  // The record therefore has to hold the number the entry shows.
  EXPECT_NEAR(s.VerticalShiftSpeed, 76.95, 1e-9);
  EXPECT_EQ(s.BitDepth, 16);
  EXPECT_TRUE(s.FlipVertical);
  // The map covers the whole camera, keyed by gain index, so "4.0x" stays in it although the
  // chosen channel does not offer that gain.
  EXPECT_EQ(s.PreAmpGains, (std::map<int, std::string>{{0, "1.0x"}, {1, "2.0x"}, {2, "4.0x"}}));
  EXPECT_DOUBLE_EQ(s.TempSetpoint, -80.0);
  EXPECT_FALSE(ikon->IsCameraOpen());
}

TEST_F(AndorPageTest, AGainIndexTakesThisCamerasTextOverOneKeptFromAnother) {
  Use({IkonModel()});
  driver = ikon;
  CIkonPage page = IkonPage();
  _IKON_SETTINGS record = andor_test::IkonSettings();
  record.PreAmpGains = {{1, "2.0x"}, {2, "4.9x"}, {5, "8.0x"}};  // 4.9x: another camera's
  record.PreAmpGainDefault = "4.9x";
  // Passing TRUE is enough to list the cameras and read the lone one; no Refresh() comes before
  // the checks.
  page.SetSettings(&record, TRUE);
  EXPECT_EQ(page.View().gains.Selected(), "4.0x");  // 4.9x is not offered: the last
  const _IKON_SETTINGS s = page.GetSettings();
  EXPECT_EQ(s.PreAmpGainDefault, "4.0x");
  // The camera's gains are laid over the record's: index 0 is added, 1 is the same in both, 2
  // changes from "4.9x" to "4.0x", and 5, which this camera does not report, is kept.
  EXPECT_EQ(s.PreAmpGains,
            (std::map<int, std::string>{{0, "1.0x"}, {1, "2.0x"}, {2, "4.0x"}, {5, "8.0x"}}));
  // The saved text maps to the index the camera showed it at.
  CIkonCam configured(log, sdk);
  // A separate driver gets the saved record, as it would for a later connection. Had index 2 kept
  // "4.9x", the saved default "4.0x" would have no entry to match.
  configured.SetSettings(std::make_shared<_IKON_SETTINGS>(s));
  int index = -1;
  ASSERT_TRUE(configured.GetPreAmpGainIndex(s.PreAmpGainDefault, index));
  EXPECT_EQ(index, 2);
}

TEST_F(AndorPageTest, ATypedSetpointStaysWithinTheCamerasRange) {
  Use({IkonModel()});
  driver = ikon;
  CIkonPage page = IkonPage();
  page.Refresh();
  const struct {
    double typed;
    // A whole number: typed values are rounded, then held within -100 to 20. -79.6 becomes -80,
    // where cutting off the fraction would give -79.
    int shown;
  } cases[] = {{-200.0, -100}, {50.0, 20}, {-79.6, -80}, {-100.0, -100}, {7.0, 7}};
  for (const auto& c : cases) {
    page.TypeSetpoint(c.typed);
    EXPECT_EQ(page.View().setpoint, c.shown) << c.typed;
    // The record takes the value shown, not the one typed, so the user sees what the camera will
    // be asked for.
    EXPECT_DOUBLE_EQ(page.GetSettings().TempSetpoint, c.shown) << c.typed;
  }
}

TEST_F(AndorPageTest, AShiftSpeedFasterThanRecommendedIsBracketedAndStoredAsItsNumber) {
  SimCameraModel model = IkonModel();
  model.vsSpeeds = {0.60f, 1.13f, 2.2f};
  // An index into vsSpeeds. Entry 0 takes less time per shift than entry 1, so it counts as faster
  // than recommended and gets the brackets; entry 1 is also the default selection.
  model.fastestRecommendedVs = 1;
  Use({model});
  driver = ikon;
  CIkonPage page = IkonPage();
  page.Refresh();
  EXPECT_EQ(page.View().shiftSpeeds.items, (Items{"[0.60]", "1.13", "2.20"}));
  EXPECT_EQ(page.View().shiftSpeeds.selected, 1);
  page.ChooseShiftSpeed(0);
  const _IKON_SETTINGS saved = page.GetSettings();
  // The brackets must not spoil the number read from the entry. The comparison also rules out a
  // widened 0.60f, which is off by about 2.4e-8.
  EXPECT_DOUBLE_EQ(saved.VerticalShiftSpeed, 0.60);
  EXPECT_EQ(saved.VerticalShiftSpeedIndex, 0);

  // A stored speed selects its entry, bracketed or not.
  for (const auto& [speed, entry] : {std::pair{0.60, 0}, {2.2, 2}, {0.0, 1}, {9.9, 1}}) {
    _IKON_SETTINGS record = saved;
    // Only the speed changes; the index in the record stays 0 from the save above. That 2.2 still
    // selects entry 2 shows that the speed decides. 0.0 and 9.9 match no entry and fall back to
    // the recommended one, entry 1.
    record.VerticalShiftSpeed = speed;
    page.SetSettings(&record, TRUE);
    EXPECT_EQ(page.View().shiftSpeeds.selected, entry) << speed;
  }
}

TEST_F(AndorPageTest, AStoredGainAndRateAreSelectedByChannelAndIndex) {
  Use({IxonModel()});
  driver = ixon;
  CIxonPage page = IxonPage();
  _IXON_SETTINGS record = andor_test::IxonSettings();
  record.OutputAmplifier = 0;
  record.ADChannel = 1;  // its one speed reads "1 MHz", like channel 0's last
  record.ReadoutSpeed = 0;
  record.PreAmpGainDefault = "2.4x";
  page.SetSettings(&record, TRUE);
  const ANDOR_PAGE_VIEW& v = page.View();
  EXPECT_EQ(v.rates.items, (Items{"17 MHz", "10 MHz", "5 MHz", "1 MHz", "1 MHz"}));
  // Channel 0's four speeds come first, so channel 1's speed 0 is entry 4 + 0 = 4. A search for
  // the text "1 MHz" would stop at entry 3, which is the other channel.
  EXPECT_EQ(v.rates.selected, 4);
  EXPECT_EQ(v.bitDepth, "16-bit");  // channel 1's
  EXPECT_EQ(v.gains.Selected(), "2.4x");
  // The iXon recommends its third speed: the two faster ones are bracketed.
  EXPECT_EQ(v.shiftSpeeds.items, (Items{"[0.3]", "[0.5]", "0.9", "1.7", "3.3"}));
  // The way back has to turn entry 4 into channel 1, speed 0 again.
  const _IXON_SETTINGS s = page.GetSettings();
  EXPECT_EQ(s.ADChannel, 1);
  EXPECT_EQ(s.ReadoutSpeed, 0);
  EXPECT_EQ(s.BitDepth, 16);
}

TEST_F(AndorPageTest, ConventionalAmplifierDisablesEMGainAndListsItsOwnRates) {
  Use({IxonModel()});
  driver = ixon;
  CIxonPage page = IxonPage();
  page.Initialise();
  page.Refresh();
  const ANDOR_PAGE_VIEW& v = page.View();
  EXPECT_EQ(v.amplifier, 0);
  EXPECT_TRUE(v.enabled.emGainBox);
  // The gain value follows its check box, whichever way the box starts out.
  EXPECT_EQ(v.enabled.emGain, v.emGain);

  page.ChooseAmplifier(1);
  // The amplifier decides both lists, so changing it rebuilds the rates and then the gains.
  EXPECT_EQ(v.rates.items, (Items{"3 MHz", "1 MHz", "80 kHz", "100 kHz"}));
  EXPECT_EQ(v.gains.items, (Items{"1.0x", "2.4x"}));  // no 4.9x on the conventional amplifier
  EXPECT_FALSE(v.enabled.emGainBox);
  EXPECT_FALSE(v.enabled.highGainBox);
  EXPECT_FALSE(v.enabled.emGain);
  // Enabling the page again keeps them off while the amplifier has none.
  page.EnableControls(false);
  page.EnableControls(true);
  EXPECT_FALSE(v.enabled.emGainBox);
  EXPECT_FALSE(v.enabled.emGain);
  // The amplifier choice did come back on, so the EM controls stay off because of the amplifier
  // and not because the page is still disabled.
  EXPECT_TRUE(v.enabled.amplifiers);
  EXPECT_EQ(page.GetSettings().OutputAmplifier, 1);

  page.ChooseAmplifier(0);
  page.SetEMGain(false);
  EXPECT_TRUE(v.enabled.emGainBox);
  // On the EM amplifier the box itself can be used, but the high gain box and the value wait until
  // it is ticked.
  EXPECT_FALSE(v.enabled.highGainBox);
  EXPECT_FALSE(v.enabled.emGain);
  page.SetEMGain(true);
  EXPECT_TRUE(v.enabled.highGainBox);
  EXPECT_TRUE(v.enabled.emGain);
}

TEST_F(AndorPageTest, HighEMGainIsOfferedOnlyAfterTheWarning) {
  Use({IxonModel()});
  driver = ixon;
  CIxonPage page = IxonPage();
  _IXON_SETTINGS record = andor_test::IxonSettings();
  record.EMGainDefault = -1;
  page.SetSettings(&record, TRUE);
  const ANDOR_PAGE_VIEW& v = page.View();
  EXPECT_EQ(v.emMin, 2);
  EXPECT_EQ(v.emMax, 300);
  EXPECT_EQ(v.em, 2);  // no gain in the record: the lowest

  // The answer is queued first because SetHighEMGain() asks before it returns.
  prompt->QueueAnswer(platform::IDNO);
  page.SetHighEMGain(true);
  // A No leaves the box unticked and the limit at 300.
  EXPECT_FALSE(v.highEmGain);
  EXPECT_EQ(v.emMax, 300);
  ASSERT_EQ(prompt->Questions().size(), 1u);
  EXPECT_EQ(prompt->Questions()[0].text, AndorHighGainWarning(300));
  EXPECT_NE(prompt->Questions()[0].text.find("between x1 and x300 EM Gain. Higher gains of > x300"),
            std::string::npos);
  EXPECT_EQ(prompt->Questions()[0].flags, platform::MB_YESNO | platform::MB_ICONWARNING);

  prompt->QueueAnswer(platform::IDYES);
  // The earlier No is not remembered: the warning comes again, and Yes raises the limit to 1000.
  page.SetHighEMGain(true);
  EXPECT_TRUE(v.highEmGain);
  EXPECT_EQ(v.emMax, 1000);
  page.TypeEMGain(800);
  EXPECT_EQ(page.GetSettings().EMGainDefault, 800);
  EXPECT_TRUE(page.GetSettings().EnableHighEMGain);

  // Switched off, the gain comes back under the camera's own limit.
  page.SetHighEMGain(false);
  EXPECT_EQ(v.emMax, 300);
  // The 800 typed above no longer fits and is brought down to the limit of 300.
  EXPECT_EQ(v.em, 300);
  // One question for the No and one for the Yes; switching off asks nothing.
  EXPECT_EQ(prompt->Questions().size(), 2u);
  for (const auto& [typed, kept] : {std::pair{5000, 300}, {1, 2}, {150, 150}}) {
    page.TypeEMGain(typed);
    EXPECT_EQ(page.GetSettings().EMGainDefault, kept) << typed;
  }
}

TEST_F(AndorPageTest, AFanChangeReachesTheCameraAndLeavesItAsItWas) {
  Use({IkonModel()});
  driver = ikon;
  CIkonPage page = IkonPage();
  page.Refresh();
  page.ChooseFan(1);
  // The fan list reads High, Low, Off, and its index is passed on as the fan mode, so 1 is Low.
  // The driver was closed, so the page opens it for the change and closes it again.
  EXPECT_EQ(sdk->State(0).fanMode, 1);
  EXPECT_FALSE(ikon->IsCameraOpen());

  _IKON_SETTINGS connected = andor_test::IkonSettings();
  ikon->SetSettings(std::make_shared<_IKON_SETTINGS>(connected));
  ASSERT_TRUE(ikon->OpenCamera());
  page.ChooseFan(2);
  EXPECT_EQ(sdk->State(0).fanMode, 2);
  // A driver that was already connected has to stay connected: closing it after the change would
  // cut off whoever opened it.
  EXPECT_TRUE(ikon->IsCameraOpen());
  EXPECT_EQ(page.GetSettings().FanSpeed, 2);
}

TEST_F(AndorPageTest, TheSecondOfTwoCamerasAnswersForItself) {
  Use(andor_test::TestCameras());  // Cam0 40 x 20, Cam1 32 x 32 with five shift speeds
  driver = ikon;
  CIkonPage page = IkonPage();
  page.Refresh();
  // List index 2 is Cam1, because the placeholder takes index 0.
  page.ChooseCamera(2);
  EXPECT_EQ(page.View().description, "Andor iKon; 14,16bit; 32x32");
  EXPECT_EQ(page.View().shiftSpeeds.items.size(), 5u);
  EXPECT_EQ(page.Settings().CameraName, "Cam1");
  EXPECT_EQ(page.Settings().ParallelSize, 32);
  EXPECT_FALSE(Logged("DRV_NOT_INITIALIZED"));

  // A camera that cannot be opened says so and keeps the lists it had.
  sdk->FailCall("SetCurrentCamera", DRV_P1INVALID);
  // Index 1 is Cam0, and selecting it in the SDK is the step that fails.
  page.ChooseCamera(1);
  EXPECT_EQ(page.View().description, "Error opening camera. Check connections.");
  // Five speeds are still Cam1's; the description carries the error instead.
  EXPECT_EQ(page.View().shiftSpeeds.items.size(), 5u);
}

TEST_F(AndorPageTest, OkWithoutAChosenCameraKeepsTheRecord) {
  Use(andor_test::TestCameras());
  driver = ikon;
  CIkonPage page = IkonPage();
  // Lists read for another record must not leak into this one.
  page.Refresh();
  page.ChooseCamera(1);
  // This leaves Cam0's lists and a chosen rate in the controls, which the record set next has to
  // displace.
  page.ChooseReadoutRate(3);
  _IKON_SETTINGS record = andor_test::IkonSettings();
  record.TempSetpoint = -65.0;
  record.VoltageAmplitude = 2;
  record.FanSpeed = 1;
  record.UseInternalShutter = FALSE;
  page.SetSettings(&record, TRUE);  // two cameras: none is chosen
  // The rest of the test depends on this: with a camera chosen, GetSettings() would take its
  // values from the lists and not from the record.
  ASSERT_EQ(page.View().cameras.selected, 0);
  const _IKON_SETTINGS s = page.GetSettings();
  EXPECT_EQ(s.PreAmpGainDefault, record.PreAmpGainDefault);
  EXPECT_EQ(s.ADChannel, record.ADChannel);
  EXPECT_EQ(s.ReadoutSpeed, record.ReadoutSpeed);
  EXPECT_EQ(s.VerticalShiftSpeedIndex, record.VerticalShiftSpeedIndex);
  EXPECT_EQ(s.VoltageAmplitude, 2);
  EXPECT_EQ(s.FanSpeed, 1);
  EXPECT_EQ(s.BitDepth, record.BitDepth);
  EXPECT_FALSE(s.UseInternalShutter);
  EXPECT_DOUBLE_EQ(s.TempSetpoint, -65.0);  // no range read yet: kept

  // A fresh iXon record keeps its amplifier choice the same way.
  driver = ixon;
  // The iKon page above looks at the same driver member, which now points at the iXon, so that
  // page is not used again.
  CIxonPage ixonPage = IxonPage();
  _IXON_SETTINGS conventional = andor_test::IxonSettings();
  conventional.OutputAmplifier = 1;
  ixonPage.SetSettings(&conventional, TRUE);
  const _IXON_SETTINGS kept = ixonPage.GetSettings();
  EXPECT_EQ(kept.OutputAmplifier, 1);
  EXPECT_EQ(kept.EMGainDefault, conventional.EMGainDefault);
}

// OK with "-- Select One --" on a record that never had a camera read
// would keep a readout rate of -1, which the camera refuses at connect
// (SetADChannel(): DRV_P1INVALID): the page says so and OK is refused until
// a camera is chosen. A record that has one is kept as it is.
TEST_F(AndorPageTest, OkNeedsAReadoutRateFromACamera) {
  // Two cameras, so none is chosen unless the case does it. The library and drivers serve all the
  // cases; the prompt and the page are new for each.
  Use(andor_test::TestCameras());
  struct Case {
    bool ixon;
    bool recordRead;  // the record holds a readout rate
    bool choose;
    bool ok;
    // Null means that no question is expected.
    const char* asked;
  };
  const Case cases[] = {
      {false, false, false, false, "No camera selected!\nPlease select your iKon camera."},
      {false, false, true, true, nullptr},
      {false, true, false, true, nullptr},
      {true, false, false, false, "No camera selected!\nPlease select your iXon camera."},
      {true, false, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ixon ? "iXon" : "iKon") + (c.recordRead ? " read" : " new") +
                 (c.choose ? " chosen" : ""));
    prompt = std::make_shared<platform::ScriptedPrompt>();
    bool ok = false;
    if (c.ixon) {
      driver = ixon;
      CIxonPage page = IxonPage();
      const _IXON_SETTINGS record = c.recordRead ? andor_test::IxonSettings() : _IXON_SETTINGS();
      page.SetSettings(&record, TRUE);
      if (c.choose) page.ChooseCamera(2);
      ok = page.ValidateSelections();
    } else {
      driver = ikon;
      CIkonPage page = IkonPage();
      // A default record stands for one that was never filled from a camera.
      const _IKON_SETTINGS record = c.recordRead ? andor_test::IkonSettings() : _IKON_SETTINGS();
      page.SetSettings(&record, TRUE);  // two cameras: none chosen yet
      if (c.choose) page.ChooseCamera(1);
      ok = page.ValidateSelections();
      if (ok) {
        // Choosing a camera replaces the missing channel with one from its rate list, which is
        // what makes OK acceptable.
        EXPECT_GE(page.Settings().ADChannel, 0);
      }
    }
    EXPECT_EQ(ok, c.ok);
    const auto asked = prompt->Questions();
    ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(asked[0].text, c.asked);
      // Just the icon bit is tested, as the flags also carry the choice of buttons.
      EXPECT_TRUE(asked[0].flags & platform::MB_ICONERROR);
    }
  }
}

TEST_F(AndorPageTest, ADriverOfAnotherKindIsLeftAlone) {
  Use({IkonModel()});
  // The list type is spelled out so that the iXon driver and the null pointer both become base
  // class pointers. No driver at all has to be handled like a driver of the wrong kind.
  for (auto other : std::initializer_list<std::shared_ptr<CCameraBase>>{ixon, nullptr}) {
    driver = other;
    sdk->ClearCalls();
    CIkonPage page = IkonPage();
    page.Initialise();
    page.Refresh();
    page.ChooseFan(1);
    // Not even the placeholder is listed, since the page stops before it fills the list.
    EXPECT_TRUE(page.View().cameras.items.empty());
    EXPECT_TRUE(sdk->Calls().empty());
    // A record of the other kind is ignored.
    _IXON_SETTINGS foreign = andor_test::IxonSettings();
    // SetSettings() accepts a record of either kind, so the page has to check the type before it
    // copies; its own record keeps the empty name.
    page.SetSettings(&foreign, FALSE);
    EXPECT_EQ(page.Settings().CameraName, "");
  }
}

TEST_F(AndorPageTest, ARecordFromTheDriverFillsTheControlsBeforeAnyRead) {
  Use({IkonModel()});
  _IKON_SETTINGS record = andor_test::IkonSettings();
  // The range is stored in the record, so the page can show and limit the set-point before a
  // camera is read.
  record.TempSetpointMin = -100;
  record.TempSetpointMax = 20;
  record.TempSetpoint = -70.4;
  record.FlipHorizontal = TRUE;
  record.FanSpeed = 2;
  ikon->SetSettings(std::make_shared<_IKON_SETTINGS>(record));
  driver = ikon;
  // Calls made so far are dropped, so the check below sees those of the page alone.
  sdk->ClearCalls();
  CIkonPage page = IkonPage();
  page.Initialise();
  EXPECT_TRUE(sdk->Calls().empty());  // nothing read from the camera yet
  const ANDOR_PAGE_VIEW& v = page.View();
  // -70.4 is rounded to the nearest whole degree for display.
  EXPECT_EQ(v.setpoint, -70);
  EXPECT_EQ(v.setpointMin, -100);
  EXPECT_TRUE(v.flipH);
  EXPECT_EQ(v.fans.items, (Items{"High", "Low", "Off"}));
  EXPECT_EQ(v.fans.selected, 2);
  EXPECT_EQ(v.bitDepth, "16-bit");
  EXPECT_EQ(page.Settings().CameraName, "Cam0");
}

}  // namespace

// The page's entries, and a speed entry read back as the speed it shows,
// however many digits it takes.
TEST(AndorPageTexts, EntriesAndTheirSpeedsReadBack) {
  // Rates are given in MHz and shown in kHz below 1 MHz: 0.05 becomes 50 kHz.
  EXPECT_EQ(AndorReadoutRateText(0.05), "50 kHz");
  EXPECT_EQ(AndorReadoutRateText(17.0), "17 MHz");
  struct Case {
    double microseconds;
    // The first adds the brackets. The second gives one decimal instead of two: 3.25 is an exact
    // tie in binary and rounds to the even digit, 3.2.
    bool faster, ixon;
    // Null where the exact digits are not compared, just the value read back.
    const char* text;
  } cases[] = {
      {0.3, false, false, "0.30"},
      {3.25, true, true, "[3.2]"},
      {1e70, false, true, nullptr},  // 71 digits before the point
  };
  for (const auto& c : cases) {
    // 1e70 gives 71 digits, a point and one decimal, 73 characters. Text cut short by a fixed
    // length would read back as a far smaller number.
    const std::string text = AndorShiftSpeedText(c.microseconds, c.faster, c.ixon);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    double back = 0.0;
    ASSERT_TRUE(ParseAndorShiftSpeed(text, back)) << text;
    // One tenth leaves room for the decimals dropped: 3.2 is 0.05 from 3.25, and 0.325 is allowed.
    EXPECT_NEAR(back, c.microseconds, c.microseconds * 0.1) << text;
  }
}
