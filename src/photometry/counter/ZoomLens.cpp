#include "photometry/counter/ZoomLens.h"

#include "hardware/devices/ZoomLensController.h"

namespace {

class CSerialZoomLens final : public IZoomLens {
 public:
  explicit CSerialZoomLens(std::shared_ptr<CLogFile> log) : m_zlc(std::move(log)) {}
  bool SetSettings(const _ZLC_SETTINGS& settings) override { return m_zlc.SetSettings(settings); }
  bool OpenDevice() override { return m_zlc.OpenDevice(); }
  bool CloseDevice() override { return m_zlc.CloseDevice(); }
  bool Configure(bool skipMemoryCheck) override { return m_zlc.Configure(skipMemoryCheck); }
  bool Initialize(bool force) override { return m_zlc.Initialize(force); }
  bool MoveFocus(int position) override { return m_zlc.MoveFocus(position); }
  bool MoveZoom(int position) override { return m_zlc.MoveZoom(position); }
  bool MoveToFoV(double fov) override { return m_zlc.MoveToFoV(fov); }
  double GetCurrentFoV() override { return m_zlc.GetCurrentFoV(); }
  bool IsValidFoV(double fov) override { return m_zlc.IsValidFoV(fov); }

 private:
  CZoomLensController m_zlc;
};

}  // namespace

std::unique_ptr<IZoomLens> MakeZoomLens(std::shared_ptr<CLogFile> log) {
  return std::make_unique<CSerialZoomLens>(std::move(log));
}
