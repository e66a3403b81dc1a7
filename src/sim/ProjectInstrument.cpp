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
  const _INSTRUMENT_SETTINGS s = instrument.GetInstrumentSettings();
  options.firstCom = s.InstrumentCOMSettings.port;
  if (s.NumberOfFilters > 0) options.filters = s.NumberOfFilters;
  if (s.Type == TYPE_SINGLE) {
    options.model = InstrumentSimModel::ShutterBox;
    options.shutter = s.ShutterControllerVersion == SC_SHUTTERBOX     ? ShutterSim::Version::Legacy
                      : s.ShutterControllerVersion == SC_SHUTTERBOX26 ? ShutterSim::Version::V26
                                                                      : ShutterSim::Version::V3;
  } else if (s.Type == TYPE_MULTI && s.FilterWheelVersion == FW_KESTLE) {
    options.model = InstrumentSimModel::Kestle;
  } else if (s.Type == TYPE_MULTI) {
    options.model = s.Model == MODEL_PELLOR_VF ? InstrumentSimModel::PellorVF
                    : s.Model == MODEL_PELLOR  ? InstrumentSimModel::Pellor
                                               : InstrumentSimModel::FilterWheel;
    options.tempCom = s.TempControllerCOMSettings.port;
    if (options.model == InstrumentSimModel::PellorVF)
      options.zoomCom = s.ZLCSettings.COMSettings.port;
  } else {
    why = "the project " + path + " describes no instrument type";
    return false;
  }
  if (options.firstCom < 1 || options.firstCom > 255) {
    why = "the project " + path + " names no COM port for its instrument";
    return false;
  }
  return true;
}

}  // namespace sim
