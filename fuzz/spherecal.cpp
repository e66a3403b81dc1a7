// The integrating sphere's calibration file as the sphere reads it: the
// table, its check, and the file read from disk.
#include "FuzzSupport.h"
#include "photometry/calibration/ISCalFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SphereCalTable table = CISCalFile::ParseText(fuzz::Text(data, size));
  std::string problem;
  CISCalFile::Validate(table, &problem);
  CISCalFile file;
  if (file.Open(fuzz::WriteInput("sphere.txt", data, size))) {
    if (file.IsValid()) file.ReadTable();
    file.Close();
  }
  return 0;
}
