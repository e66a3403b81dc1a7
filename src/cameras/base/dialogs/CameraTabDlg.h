#pragma once
// The camera settings pages and their tab strip. A page derives from
// CCameraTabDlg, or, when it is a widget of its own with the same
// operations, is wrapped by CCameraPageAdapter. The strip is built from a
// table of page factories, one per tab, so that each driver's page plugs in
// where the program is put together; a tab without a page shows the
// placeholder. The tabs are the places of CameraPageSelection.h: their
// count and titles come from the registered camera kinds.
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraChoice.h"
#include "cameras/base/CameraPageSelection.h"
#include "hardware/dialogs/InstrumentPages.h"

struct _CAMERA_SETTINGS;
class CInstrumentBase;
class QLabel;
class QTabWidget;

class CCameraTabDlg : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void EnableControls(BOOL enable) = 0;
  virtual BOOL ValidateAndSaveSelections() = 0;
  virtual void RefreshControls() = 0;
  virtual std::shared_ptr<_CAMERA_SETTINGS> GetSettings() = 0;
  virtual void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) = 0;
  virtual void GetInstrumentSettings(_INSTRUMENT_SETTINGS* settings) = 0;
  virtual void SetInstrumentSettings(_INSTRUMENT_SETTINGS settings) = 0;
  virtual bool HasInstrumentSettings() const { return false; }
  virtual void LockCameraSelection(BOOL lock) { m_bLockCameraSelection = lock; }
  BOOL IsCameraSelectionLocked() const { return m_bLockCameraSelection; }
  // The owning dialog has nothing else to do (idle updates).
  virtual void OnKickIdle() {}

 protected:
  BOOL m_bLockCameraSelection = FALSE;
};

// Wraps a page widget that has the page operations as plain members.
template <typename Page>
class CCameraPageAdapter : public CCameraTabDlg {
 public:
  explicit CCameraPageAdapter(Page* page, QWidget* parent = nullptr);
  Page* Inner() const { return m_page; }
  void EnableControls(BOOL enable) override { m_page->EnableControls(enable); }
  BOOL ValidateAndSaveSelections() override { return m_page->ValidateAndSaveSelections(); }
  void RefreshControls() override { m_page->RefreshControls(); }
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override { return m_page->GetSettings(); }
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) override {
    m_page->SetSettings(std::move(settings), refresh);
  }
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS* settings) override {
    if (settings) m_page->GetInstrumentSettings(*settings);
  }
  void SetInstrumentSettings(_INSTRUMENT_SETTINGS settings) override {
    m_page->SetInstrumentSettings(settings);
  }
  void LockCameraSelection(BOOL lock) override {
    CCameraTabDlg::LockCameraSelection(lock);
    if constexpr (requires { m_page->LockCameraSelection(lock); })
      m_page->LockCameraSelection(lock);
  }

 private:
  Page* m_page;
};

// The placeholder: one centred message.
class CCameraDefaultTabDlg : public CCameraTabDlg {
  Q_OBJECT
 public:
  explicit CCameraDefaultTabDlg(QWidget* parent = nullptr);
  void EnableControls(BOOL) override {}
  BOOL ValidateAndSaveSelections() override { return TRUE; }
  void RefreshControls() override {}
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override { return nullptr; }
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS>, BOOL) override {}
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS*) override {}
  void SetInstrumentSettings(_INSTRUMENT_SETTINGS) override {}
  // TRUE "NO AVAILABLE SETTINGS", FALSE "PLEASE SELECT A CAMERA TYPE".
  void ShowMessage(BOOL noSettings);
  QString Message() const;

 private:
  QLabel* m_text = nullptr;
};

struct CAMERA_PAGE_ENTRY {
  int tab;
  std::function<CCameraTabDlg*(QWidget* parent)> make;
};

class CCameraSettingsTabCtrl : public CInstrumentPages {
  Q_OBJECT
 public:
  using InstrumentSource = std::function<std::shared_ptr<CInstrumentBase>()>;
  // `instrument` defaults to theInstrument.
  explicit CCameraSettingsTabCtrl(const std::vector<CAMERA_PAGE_ENTRY>& pages,
                                  InstrumentSource instrument = nullptr, QWidget* parent = nullptr);

  BOOL SetCurTab(int model, int cameraType, _INSTRUMENT_SETTINGS settings, BOOL lock);
  void SetCameraSettings(std::shared_ptr<_CAMERA_SETTINGS> settings);
  std::shared_ptr<_CAMERA_SETTINGS> GetCameraSettings();
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS* settings);
  void SetInstrumentSettingsOnPages(_INSTRUMENT_SETTINGS settings);
  void ShowDefaultMessage(BOOL noSettings);

  int CurrentTab() const;
  // Null for a place beyond the strip.
  CCameraTabDlg* Page(int tab) const;
  int TabCount() const { return static_cast<int>(m_pages.size()); }
  CCameraDefaultTabDlg* DefaultPage() const { return m_default; }

  // CInstrumentPages
  void SelectPage(int model, int cameraType, const _INSTRUMENT_SETTINGS& settings,
                  bool lock) override;
  void EnablePage(bool enable) override;
  void RefreshPage() override;
  // Passes the owning dialog's idle pass on to the shown page.
  void KickIdle();
  bool ValidatePage() override;
  void LoadInstrumentCamera() override;
  void ApplyCameraSettings() override;
  bool GetPageInstrumentSettings(_INSTRUMENT_SETTINGS& settings) override;

 private:
  InstrumentSource m_instrument;
  QTabWidget* m_tabs = nullptr;
  std::vector<CCameraTabDlg*> m_pages;  // one per place, the placeholder where none
  CCameraDefaultTabDlg* m_default = nullptr;
};

template <typename Page>
CCameraPageAdapter<Page>::CCameraPageAdapter(Page* page, QWidget* parent)
    : CCameraTabDlg(parent), m_page(page) {
  m_page->setParent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_page);
}
