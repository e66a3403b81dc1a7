#include "scheduler/acquisitions/AcquisitionRecords.h"

#include <gtest/gtest.h>

#include <ctime>

#include "cameras/base/CameraTypes.h"
#include "hardware/filters/FilterList.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/counter/PhotometerData.h"
#include "platform/Clock.h"
#include "scheduler/SchedulerTestSupport.h"
#include "scheduler/ephemeris/Ephemeris.h"
#include "scheduler/schedule/ScheduleQueue.h"
#include "scheduler/schedule/SiteParameters.h"

namespace {

using scheduler_test::TestLog;

// An instrument with a temperature controller and a light sensor.
class SensingInstrument : public CDevicelessInstrument {
 public:
  SensingInstrument() : CDevicelessInstrument(nullptr) {
    _INSTRUMENT_SETTINGS s = GetInstrumentSettings();
    s.TempController = TC_VELMAR;
    s.Model = 2;
    s.NumberOfFilters = 8;
    s.ZLCSettings.DefaultFoV = 7.5;
    SetInstrumentSettings(s);
  }
  double GetLastTemperature() override { return 21.5; }
  bool GetLightSensorState(int* state) override {
    *state = 1;
    return true;
  }
};

struct Project {
  Project() {
    site.SetParameters("SITE", "IMG", 52.0, 13.4, 100.0, 1013.25, 10.0, -12.0, 5.0, 50.0, FALSE,
                       TRUE);
    filters.AddFilter(630.0, "RED", "Red line");
    filters.AddFilter(557.7, "GREEN", "Green line");
  }
  CSiteParameters site;
  CFilterList filters;
};

platform::UtcTime ReferenceInstant() {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 20;
  tm.tm_hour = 12;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(AcquisitionRecords, ImageInfo) {
  Project p;
  SensingInstrument instrument;
  TestLog log;
  testing_support::FastClockScope clock(testing_support::kClockStandsStill, ReferenceInstant());
  ACQUISITION a;
  a.Label = "L";
  a.Filter = "GREEN";
  a.Exposure = 1500;
  a.Binning = 4;
  a.CCDGain = "High";
  a.EMGain = -1;
  SYSTEMTIME start;
  start.wYear = 2024;
  start.wHour = 3;
  IMAGE_INFO info;
  ASSERT_TRUE(
      FillImageInfo(&info, a, FALSE, &start, {&p.site, &p.filters, &instrument, log.get()}));
  EXPECT_EQ(info.SiteID, "SITE");
  EXPECT_EQ(info.Latitude, 52.0);
  EXPECT_EQ(info.FrameNumber, 0);
  EXPECT_EQ(info.StartTime.wHour, 3);
  EXPECT_EQ(info.FilterPosition, 2);
  EXPECT_EQ(info.Wavelength, 557.7);
  EXPECT_EQ(info.FilterDescription, "Green line");
  EXPECT_EQ(info.Binning, "4x4");
  EXPECT_EQ(info.EMGain, 0);
  EXPECT_EQ(info.ShutterOpen, TRUE);
  EXPECT_EQ(info.LightSensor, 1);
  EXPECT_EQ(info.FilterWheelTemperature, 21.5);
  // The sky of the moment of the call: the clock's reference instant.
  CEphemeris e(&p.site);
  double phase = 0.0;
  EXPECT_EQ(info.SunElevation, e.SunElevation(2024, 3, 20, 12, 0, 0));
  EXPECT_EQ(info.MoonElevation, e.MoonElevation(2024, 3, 20, 12, 0, 0, phase));
  EXPECT_EQ(info.MoonPhase, phase);

  a.Filter = "NONE";
  a.EMGain = 40;
  EXPECT_FALSE(FillImageInfo(&info, a, TRUE, &start, {&p.site, &p.filters, nullptr, log.get()}));
  EXPECT_EQ(info.FilterPosition, 0);
  EXPECT_EQ(info.Wavelength, 0.0);
  EXPECT_EQ(info.FilterDescription, "");
  EXPECT_EQ(info.EMGain, 40);
  EXPECT_EQ(info.ShutterOpen, FALSE);
  EXPECT_EQ(info.FilterWheelTemperature, -9999.0);
  EXPECT_TRUE(log.Contains(
      "CScheduler::FillImageInfo() Filter \"NONE\" of acquisition \"L\" is not in the filter "
      "list."));
}

TEST(AcquisitionRecords, PhotometerHeader) {
  Project p;
  SensingInstrument instrument;
  TestLog log;
  ACQUISITION a;
  a.Label = "P";
  a.Filter = "RED";
  a.GateTime = 12;
  a.NumGates = 50;
  a.FoV = -1.0;
  PHOTOMETER_FILE_HEADER h;
  ASSERT_TRUE(FillPhotometerFileHeader(&h, a, TRUE, nullptr, {&p.site, &p.filters, &instrument}));
  EXPECT_EQ(h.NumGates, 50);
  EXPECT_EQ(h.GateTime, 12);
  EXPECT_EQ(h.FoV, -1.0);  // as stored
  EXPECT_EQ(h.Shutter, 0);
  EXPECT_EQ(h.FilterNumber, 0);
  EXPECT_EQ(h.FilterLabel, "RED");
  EXPECT_EQ(h.FilterWavelength, 630.0);
  EXPECT_EQ(h.ImagerID, "IMG");
  EXPECT_EQ(h.FilterTemperature, 21.5);
  a.Filter = "gone";
  EXPECT_FALSE(FillPhotometerFileHeader(&h, a, FALSE, nullptr,
                                        {&p.site, &p.filters, &instrument, log.get()}));
  EXPECT_EQ(h.FilterNumber, -1);
  EXPECT_EQ(h.FilterLabel, "");
  EXPECT_EQ(h.FilterDescription, "");
  EXPECT_EQ(h.Shutter, 1);
  EXPECT_TRUE(log.Contains("CScheduler::FillPhotometerFileHeader() Filter \"gone\""));
}

// The raw text after the information line.
std::string DumpText(const SETTINGS_DUMP& d, TestLog& log) {
  DumpSettingsToLog(d, *log.log);
  std::string text = log.Text();
  const std::string marker = "Dump of Corvane Project Settings";
  size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos);
  size_t eol = text.find('\n', at);
  // The log writes its line ends as CR LF.
  std::string raw;
  for (size_t i = eol + 1; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) raw += text[i];
  return raw;
}

TEST(SettingsDump, ImagerByteForByte) {
  Project p;
  CAcquisitionList list;
  list.AddImagerAcquisition("Red 100%", "RED", 0, 1500, 3, 2, "High", 17);
  list.AddImagerAcquisition("Dark", "RED", 1, 1500, 1, 1, "", -1);
  CScheduleQueue pre(kPreScheduleName), main(kScheduleName), post(kPostScheduleName);
  main.AddItem("Red 100%", 0);
  main.AddItem("Dark", 30);
  post.AddItem("Dark", -1);
  post.AddItem("Red 100%", -1);
  SETTINGS_DUMP d;
  d.model = 1;
  d.numberOfFilters = 3;
  d.cameraType = 3;  // iXon: EM gain listed
  d.imageRootPath = "/data/images/";
  d.png = TRUE;
  d.tiff = TRUE;
  d.site = &p.site;
  d.filters = &p.filters;
  d.acquisitions = &list;
  d.queues[0] = &pre;
  d.queues[1] = &main;
  d.queues[2] = &post;
  d.modes[0] = 0;
  d.modes[1] = 0;
  d.modes[2] = 1;
  TestLog log;
  EXPECT_EQ(DumpText(d, log),
            "\n[Data Saving]\n"
            "\tImage Root Path:\t\"/data/images/\"\n"
            "\tImage Formats:\t\tPNG,TIFF\n"
            "\n[Site Information]\n"
            "\tSite ID:\t\tSITE\n"
            "\tImager ID:\t\tIMG\n"
            "\tLatitude:\t\t52.00\xC2\xB0\n"
            "\tLongitude:\t\t13.40\xC2\xB0\n"
            "\tElevation:\t\t100.00 ft\n"
            "\tPressure:\t\t1013.25 mb\n"
            "\tTemperature:\t10.00 \xC2\xB0"
            "C\n"
            "\n[Ephemerides Limits]\n"
            "\tMax Sun Dip:\t-12.0\xC2\xB0\n"
            "\tMax Moon Dip:\t5.0\xC2\xB0\n"
            "\tMax Moon Phase:\t50.0%\n"
            "\n[Filter Configuration]\n"
            "\t[Filter #1]\n\t\tLabel:\t\t\tRED\n\t\tDescription:\tRed line\n"
            "\t\tWavelength:\t\t630.0 nm\n"
            "\t[Filter #2]\n\t\tLabel:\t\t\tGREEN\n\t\tDescription:\tGreen line\n"
            "\t\tWavelength:\t\t557.7 nm\n"
            "\t[Filter #3]\n\t\tNot Configured\n"
            "\n[Acquisition Configuration]\n"
            "\t[Acquisition #1]\n\t\tLabel:\t\t\tRed 100%\n\t\tFilter:\t\t\tRED\n"
            "\t\tDark:\t\t\tFALSE\n\t\tExposure:\t\t1500 ms\n\t\t# Exposures:\t3\n"
            "\t\tBinning:\t\t2x2\n\t\tCCD Gain:\t\tHigh\n\t\tEM Gain:\t\t17\n"
            "\t[Acquisition #2]\n\t\tLabel:\t\t\tDark\n\t\tFilter:\t\t\tRED\n"
            "\t\tDark:\t\t\tTRUE\n\t\tExposure:\t\t1500 ms\n\t\t# Exposures:\t1\n"
            "\t\tBinning:\t\t1x1\n\t\tCCD Gain:\t\t\n\t\tEM Gain:\t\t-1\n"
            "\n[Schedule Configuration]\n"
            "\t[PreSchedule]\n\t\tMode:\t\tSYNCHRONIZED\n\t\tSchedule:\t(BLANK)\n"
            "\t[Schedule]\n\t\tMode:\t\tSYNCHRONIZED\n\t\tSchedule:\tRed 100%[0] -> Dark[30]\n"
            "\t[PostSchedule]\n\t\tMode:\t\tFREE-RUN\n\t\tSchedule:\tDark -> Red 100%\n");
}

TEST(SettingsDump, PhotometerAndUnknownModel) {
  Project p;
  p.site.SetParameters("S", "I", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, TRUE, TRUE);
  CAcquisitionList list;
  list.AddPhotometerAcquisition("P", "GREEN", 0, 12, 10, -1.0);
  list.AddPhotometerAcquisition("Q", "RED", 1, 15, 2, 12.25);
  CScheduleQueue empty(kScheduleName);
  SETTINGS_DUMP d;
  SensingInstrument instrument;
  d.TakeInstrument(&instrument);
  EXPECT_EQ(d.model, 2);
  EXPECT_EQ(d.numberOfFilters, 8);
  EXPECT_EQ(d.defaultFoV, 7.5);
  d.numberOfFilters = 0;
  d.imageRootPath = "/data";
  d.site = &p.site;
  d.filters = &p.filters;
  d.acquisitions = &list;
  d.queues[1] = &empty;
  d.modes[0] = 1;
  d.modes[1] = 1;
  d.modes[2] = 7;
  TestLog log;
  std::string text = DumpText(d, log);
  EXPECT_NE(text.find("\n[Data Saving]\n\tData Root Path:\t\"/data\"\n\n[Site"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\tMax Sun Dip:\t6.0\xC2\xB0\n\tIgnore Moon:\tTRUE\n\n[Filter"),
            std::string::npos);
  EXPECT_NE(
      text.find("\n[Filter Configuration]\n\n[Acquisition Configuration]\n"
                "\t[Filter #1]\n\t\tLabel:\t\t\tP\n\t\tFilter:\tGREEN\n\t\tDark:\t\t\t\tFALSE\n"
                "\t\tGate Time:\t\t100 ms\n\t\t# of Gates:\t\t10\n\t\tFoV:\t\t\t7.5\xC2\xB0\n"
                "\t[Filter #2]\n\t\tLabel:\t\t\tQ\n\t\tFilter:\tRED\n\t\tDark:\t\t\t\tTRUE\n"
                "\t\tGate Time:\t\t1 s\n\t\t# of Gates:\t\t2\n\t\tFoV:\t\t\t12.2\xC2\xB0\n"),
      std::string::npos)
      << text;
  // An empty free-run queue and a mode that is neither list nothing after
  // the tab, and end their line.
  EXPECT_NE(text.find("\t[]\n\t\tMode:\t\tFREE-RUN\n\t\tSchedule:\t\n\t[Schedule]"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\t[]\n\t\tMode:\t\tSYNCHRONIZED\n\t\tSchedule:\t\n")) << text;

  TestLog unknown;
  d.model = 0;
  text = DumpText(d, unknown);
  EXPECT_NE(text.find("CScheduler::DumpSettingsToLog() No case for current instrument type."),
            std::string::npos);
  EXPECT_NE(text.find("\n[Site Information]\n"), std::string::npos);
}

}  // namespace
