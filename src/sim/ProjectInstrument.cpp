/*
 * Loads a project file through the instrument class and translates its settings into simulator
 * options. The instrument type picks the branch, and the filter wheel version or the model picks
 * the simulator within it. The result is built in a local copy and handed over only after the last
 * check.
 */
#include "sim/ProjectInstrument.h"

#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"

namespace sim {

bool InstrumentSimOptionsForProject(const std::string& path, InstrumentSimOptions& options,
                                    std::string& why) {
  XmlDocument doc;
  if (!doc.Load(path)) {
    why = "cannot read the project " + path +
          (doc.GetLoadError().empty() ? "" : ": " + doc.GetLoadError());
    return false;
  }
  CDevicelessInstrument instrument(nullptr);
  instrument.SerializeXML(doc, false);
  doc.Close();
  // A copy of the settings, so the rest no longer depends on the document closed above.
  const _INSTRUMENT_SETTINGS s = instrument.GetInstrumentSettings();
  // Filled apart: a project refused leaves the caller's options as they were.
  InstrumentSimOptions found = options;
  found.firstCom = s.InstrumentCOMSettings.port;
  // A project without a filter count keeps the number the caller had set.
  if (s.NumberOfFilters > 0) found.filters = s.NumberOfFilters;
  if (s.Type == TYPE_SINGLE) {
    found.model = InstrumentSimModel::ShutterBox;
    found.shutter = s.ShutterControllerVersion == SC_SHUTTERBOX     ? ShutterSim::Version::Legacy
                    : s.ShutterControllerVersion == SC_SHUTTERBOX26 ? ShutterSim::Version::V26
                                                                    : ShutterSim::Version::V3;
  } else if (s.Type == TYPE_MULTI && s.FilterWheelVersion == FW_KESTLE) {
    // One board serves wheel and temperature here, so a single COM number is enough and tempCom is
    // not set.
    found.model = InstrumentSimModel::Kestle;
  } else if (s.Type == TYPE_MULTI) {
    found.model = s.Model == MODEL_PELLOR_VF ? InstrumentSimModel::PellorVF
                  : s.Model == MODEL_PELLOR  ? InstrumentSimModel::Pellor
                                             : InstrumentSimModel::FilterWheel;
    // A port of 0 makes InstrumentSim take the number after the wheel's. Only firstCom is
    // range-checked below; InstrumentSim's constructor checks the others.
    found.tempCom = s.TempControllerCOMSettings.port;
    if (found.model == InstrumentSimModel::PellorVF) found.zoomCom = s.ZLCSettings.COMSettings.port;
  } else {
    why = "the project " + path + " describes no instrument type";
    return false;
  }
  if (found.firstCom < 1 || found.firstCom > 255) {
    why = "the project " + path + " names no COM port for its instrument";
    return false;
  }
  options = found;
  return true;
}

}  // namespace sim
