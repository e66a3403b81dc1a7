// A calibration configuration file (".cal") read as each instrument family
// reads it: the imager's keys (with the camera the first byte names, and
// the PICam queries for the "princeton" keys answered as that byte says
// too), the photometer's, and the zoom photometer's, whose field of view
// must be one of the zoom lens's.
#include "FuzzSupport.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalFile.h"

namespace {

// Answers the PICam queries as the four bits of `known` say: which of the
// read-out modes, qualities, speeds and gains the camera has.
class Picam final : public IPicamQueries {
 public:
  explicit Picam(unsigned known) : m_known(known) {}
  std::string GetReadoutControlModeString(int mode) override {
    return m_known & 1 ? "Mode " + std::to_string(mode) : "";
  }
  std::string GetAdcQualityString(int quality) override {
    return m_known & 2 ? "Quality " + std::to_string(quality) : "";
  }
  int GetAdcSpeedIndex(int quality, int speedKHz) override {
    return m_known & 4 ? (quality + speedKHz) & 3 : -1;
  }
  std::string GetAdcAnalogGainString(int, int, int gain) override {
    return m_known & 8 ? "Gain " + std::to_string(gain) : "";
  }

 private:
  unsigned m_known;
};

class Context final : public ICalFileContext {
 public:
  Context(int camera, unsigned picamKnows) : m_camera(camera), m_picam(picamKnows) {}
  bool GetConfiguredCameraType(int& type) override {
    if (m_camera < 0) return false;
    type = m_camera;
    return true;
  }
  std::string GetZlcFilePath() override { return ZlcFile(); }
  int FindFilter(const std::string& label) override {
    const char* filters[] = {"F557", "F630", "DARK"};
    for (int i = 0; i < 3; ++i)
      if (label == filters[i]) return i;
    return -1;
  }
  IPicamQueries* GetPicamQueries() override { return &m_picam; }

 private:
  static const std::string& ZlcFile() {
    static const std::string path = [] {
      const char points[] = "10.0 900\n12.5 700\n20.0 300\n";
      return fuzz::WriteInput("zlc.cal", reinterpret_cast<const uint8_t*>(points),
                              sizeof points - 1);
    }();
    return path;
  }
  int m_camera;
  Picam m_picam;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The low four bits: -1 (no camera), then the camera type ids 0 to 9;
  // the high four: what the PICam camera answers.
  const int camera = static_cast<int>((data[0] & 15) % 11) - 1;
  Context context(camera, data[0] >> 4);
  CCalFile file(context);
  if (!file.Open(fuzz::WriteInput("filter1_ppu.cal", data + 1, size - 1))) return 0;
  std::vector<std::string> messages;
  CalKeyMap keys;
  file.ReadKeys(keys);
  std::string value;
  CCalFile::FindKey(keys, "FOV", value, &messages);
  _CRVCAL_HALDEN_STRUCT imager;
  file.ParseImager(imager, &messages);
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT photometer;
  file.ParsePhotometer(photometer, &messages);
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT zoom;
  file.ParseZoomPhotometer(zoom, nullptr);
  return 0;
}
