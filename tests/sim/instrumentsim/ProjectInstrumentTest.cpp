// The simulated instrument a project describes: what scripts/run presents
// for the project that Corvane will open.
#include <gtest/gtest.h>

#include "sim/ProjectInstrument.h"
#include "support/TestSupport.h"

namespace {

// Wraps the given elements in the smallest project file these tests need. The settings are marked
// valid for every case, so a refusal comes from what `instrument` holds or lacks.
std::string Project(const std::string& instrument) {
  return "<?xml version=\"1.0\"?>\n<Settings><Version>1.4.0.0</Version><InstrumentSettings>" +
         instrument + "<ValidSettings>TRUE</ValidSettings></InstrumentSettings></Settings>\n";
}

// Only the name and the port vary. The name must be the element under which the device's line is
// looked up, such as FilterWheelCOMSettings for a wheel.
std::string Com(const std::string& name, int port) {
  return "<" + name + "><Port>" + std::to_string(port) + "</Port><Baud>9600</Baud></" + name + ">";
}

// The expected options for one project. In tempCom a 0 means that the value is not checked, while
// a 0 in zoomCom is itself the expected value.
struct Case {
  const char* what;
  std::string instrument;
  sim::InstrumentSimModel model;
  int com, tempCom, zoomCom, filters;
};

TEST(ProjectInstrument, TheProjectsModelAndComNumbers) {
  // The shutter box and Pellor-VF rows give no Filters element and still expect 6. The filter
  // wheel row has its controller on COM9, away from the wheel on COM3, so a number merely counted
  // up from the wheel's would be noticed.
  const Case cases[] = {
      {"Kestle imager",
       "<Model>kestle</Model><Type>multi</Type><Version>kestle</Version>"
       "<Filters>6</Filters>" +
           Com("FilterWheelCOMSettings", 4),
       sim::InstrumentSimModel::Kestle, 4, 0, 0, 6},
      {"shutter box",
       "<Model>halden</Model><Type>single</Type><Version>shutterbox26</Version>" +
           Com("COMSettings", 7),
       sim::InstrumentSimModel::ShutterBox, 7, 0, 0, 6},
      {"filter wheel apart from its controller",
       "<Model>halden</Model><Type>multi</Type><Version>standard</Version>"
       "<TempController>CNI32</TempController><Filters>8</Filters>" +
           Com("FilterWheelCOMSettings", 3) + Com("TempControllerCOMSettings", 9),
       sim::InstrumentSimModel::FilterWheel, 3, 9, 0, 8},
      {"Pellor-VF",
       "<Model>pellor-vf</Model><Type>multi</Type><Version>standard</Version>"
       "<TempController>CNI32</TempController>" +
           Com("FilterWheelCOMSettings", 1) + Com("TempControllerCOMSettings", 2) +
           "<ZoomLensController>" + Com("ZoomLensControllerCOMSettings", 5) +
           "</ZoomLensController>",
       sim::InstrumentSimModel::PellorVF, 1, 2, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const auto file = dir / "p.crv";
    testing_support::WriteFile(file, Project(c.instrument));
    // New options for each case, so nothing read from one project can satisfy the checks of the
    // next.
    sim::InstrumentSimOptions options;
    std::string why;
    ASSERT_TRUE(sim::InstrumentSimOptionsForProject(file.string(), options, why)) << why;
    EXPECT_EQ(options.model, c.model);
    EXPECT_EQ(options.firstCom, c.com);
    if (c.tempCom) {
      EXPECT_EQ(options.tempCom, c.tempCom);
    }
    EXPECT_EQ(options.zoomCom, c.zoomCom);
    EXPECT_EQ(options.filters, c.filters);
  }
  {
    SCOPED_TRACE("shutter versions");
    testing_support::TempDir dir;
    const auto file = dir / "p.crv";
    // This project has no Model element; type and version are enough. The plain "shutterbox"
    // version selects the legacy shutter.
    testing_support::WriteFile(
        file, Project("<Type>single</Type><Version>shutterbox</Version>" + Com("COMSettings", 2)));
    sim::InstrumentSimOptions options;
    std::string why;
    ASSERT_TRUE(sim::InstrumentSimOptionsForProject(file.string(), options, why)) << why;
    EXPECT_EQ(options.shutter, sim::ShutterSim::Version::Legacy);
  }
}

TEST(ProjectInstrument, AProjectWithoutAnInstrumentSaysWhy) {
  testing_support::TempDir dir;
  sim::InstrumentSimOptions options;
  std::string why;
  // The file was never written. The reason must name it, so that the user can tell which project
  // could not be read.
  EXPECT_FALSE(sim::InstrumentSimOptionsForProject((dir / "none.crv").string(), options, why));
  EXPECT_NE(why.find("none.crv"), std::string::npos) << why;
  // A model alone does not describe an instrument: without a Type element the project is refused.
  testing_support::WriteFile(dir / "empty.crv", Project("<Model>halden</Model>"));
  why.clear();
  EXPECT_FALSE(sim::InstrumentSimOptionsForProject((dir / "empty.crv").string(), options, why));
  EXPECT_NE(why.find("no instrument type"), std::string::npos) << why;

  // A project refused after its instrument was read leaves the options as
  // they were: the shutter box offered instead takes the COM number given.
  testing_support::WriteFile(
      dir / "noport.crv", Project("<Type>multi</Type><Version>kestle</Version><Filters>8</Filters>"
                                  "<Model>kestle</Model>" +
                                  Com("FilterWheelCOMSettings", 0)));
  // Set to a number the project does not contain. The refused file names a Kestle wheel with 8
  // filters on port 0, and port 0 counts as no port. If any of it had been copied before the
  // refusal, the three checks at the end would show it.
  options.firstCom = 7;
  why.clear();
  EXPECT_FALSE(sim::InstrumentSimOptionsForProject((dir / "noport.crv").string(), options, why));
  EXPECT_NE(why.find("names no COM port"), std::string::npos) << why;
  EXPECT_EQ(options.firstCom, 7);
  // Compared with freshly built options instead of a written number, so the check still holds if
  // the defaults change.
  EXPECT_EQ(options.filters, sim::InstrumentSimOptions{}.filters);
  EXPECT_EQ(options.model, sim::InstrumentSimOptions{}.model);
}

}  // namespace
