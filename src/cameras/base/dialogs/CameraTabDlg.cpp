/*
 * Shows one settings page at a time for the chosen camera and carries settings between that page
 * and the instrument's camera. The constructor fills each place of the strip with a driver's page
 * or a placeholder, so the later loops call through the page pointers without a null check.
 * SetCurTab picks the page and may switch the instrument's camera type on the way. Settings handed
 * in go to all pages, while reading, validating and refreshing use the current page alone. The
 * instrument is fetched through a function at each use and may be null.
 */
#include "cameras/base/dialogs/CameraTabDlg.h"

#include <QFont>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"

CCameraDefaultTabDlg::CCameraDefaultTabDlg(QWidget* parent) : CCameraTabDlg(parent) {
  m_text = new QLabel("Please select a camera.", this);
  m_text->setObjectName("1030");
  m_text->setAlignment(Qt::AlignCenter);
  QFont font = m_text->font();
  font.setPointSize(16);
  m_text->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_text);
  // Replaces the text given at construction, so a placeholder starts with the "no settings"
  // message until ShowDefaultMessage changes it.
  ShowMessage(TRUE);
}

void CCameraDefaultTabDlg::ShowMessage(BOOL noSettings) {
  m_text->setText(noSettings ? "NO AVAILABLE SETTINGS" : "PLEASE SELECT A CAMERA TYPE");
}

QString CCameraDefaultTabDlg::Message() const {
  return m_text->text();
}

CCameraSettingsTabCtrl::CCameraSettingsTabCtrl(const std::vector<CAMERA_PAGE_ENTRY>& pages,
                                               InstrumentSource instrument, QWidget* parent)
    : CInstrumentPages(parent), m_instrument(std::move(instrument)) {
  if (!m_instrument) m_instrument = [] { return theInstrument.Get(); };
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("1140");
  // Whole names ("Princeton Instruments"): the strip scrolls instead of
  // cutting them.
  m_tabs->setElideMode(Qt::ElideNone);
  m_tabs->setUsesScrollButtons(true);
  int count = CameraSettingsTabCount();
  // An entry beyond the registered kinds lengthens the strip: with 10 places and an entry for tab
  // 12, count becomes 13, which keeps the index into m_pages in range.
  for (const CAMERA_PAGE_ENTRY& entry : pages)
    if (entry.make) count = std::max(count, entry.tab + 1);
  m_pages.assign(count, nullptr);
  // Made without a parent, like the driver pages below; addTab gives them one, and Qt then deletes
  // them with the strip.
  m_default = new CCameraDefaultTabDlg;
  m_pages[TAB_DEFAULT] = m_default;
  for (const CAMERA_PAGE_ENTRY& entry : pages)
    if (entry.tab > TAB_DEFAULT && entry.make) m_pages[entry.tab] = entry.make(nullptr);
  for (int tab = 0; tab < count; ++tab) {
    // A kind whose page is not built shows the placeholder's message.
    if (!m_pages[tab]) m_pages[tab] = new CCameraDefaultTabDlg;
    m_tabs->addTab(m_pages[tab], QString::fromStdString(CameraSettingsTabTitle(tab)));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tabs);
  // The choices of the dialog choose the page, not the tabs.
  for (int tab = 1; tab < count; ++tab) m_tabs->setTabEnabled(tab, false);
}

CCameraTabDlg* CCameraSettingsTabCtrl::Page(int tab) const {
  return tab >= 0 && tab < TabCount() ? m_pages[tab] : nullptr;
}

int CCameraSettingsTabCtrl::CurrentTab() const {
  return m_tabs->currentIndex();
}

// Selects the page in a fixed order: instrument settings and camera type first, then message and
// lock, and the refresh last, so that the shown page draws itself from the new state.
BOOL CCameraSettingsTabCtrl::SetCurTab(int model, int cameraType, _INSTRUMENT_SETTINGS settings,
                                       BOOL lock) {
  const CAMERA_TAB_CHOICE choice = ChooseCameraTab(model, cameraType, lock);
  if (choice.unknownModel) {
    if (auto log = CLogFile::GetMainLog())
      log->LogError("CCameraSettingsTabCtrl::SetCurTab() No case for current instrument type.");
  }
  if (choice.setInstrumentOnPages) SetInstrumentSettingsOnPages(settings);
  if (choice.cameraType) {
    // The driver is replaced through the instrument's slot: a poll that
    // holds the old one keeps it until it lets go.
    if (auto instrument = m_instrument()) {
      // An unchanged camera type keeps its driver, except for this model, where the type is set
      // again even if it is the same.
      if (model == MODEL_PELLOR_VF || instrument->GetCameraType() != *choice.cameraType)
        instrument->SetCameraType(*choice.cameraType);
    }
  }
  ShowDefaultMessage(choice.noSettings);
  if (choice.lockPages)
    for (CCameraTabDlg* page : m_pages) page->LockCameraSelection(lock);
  // A kind registered after the strip was built has no place on it.
  const int tab = choice.tab < TabCount() ? choice.tab : TAB_DEFAULT;
  // Qt may move to another tab by itself when the current one is disabled, so the index is set
  // after this loop.
  for (int t = 0; t < TabCount(); ++t) m_tabs->setTabEnabled(t, t == tab);
  m_tabs->setCurrentIndex(tab);
  m_pages[tab]->RefreshControls();
  return TRUE;
}

// The pages share one settings object rather than each getting its own copy.
void CCameraSettingsTabCtrl::SetCameraSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) {
  for (CCameraTabDlg* page : m_pages) page->SetSettings(settings, TRUE);
}

std::shared_ptr<_CAMERA_SETTINGS> CCameraSettingsTabCtrl::GetCameraSettings() {
  return m_pages[CurrentTab()]->GetSettings();
}

void CCameraSettingsTabCtrl::GetInstrumentSettings(_INSTRUMENT_SETTINGS* settings) {
  m_pages[CurrentTab()]->GetInstrumentSettings(settings);
}

void CCameraSettingsTabCtrl::SetInstrumentSettingsOnPages(_INSTRUMENT_SETTINGS settings) {
  for (CCameraTabDlg* page : m_pages) page->SetInstrumentSettings(settings);
}

void CCameraSettingsTabCtrl::ShowDefaultMessage(BOOL noSettings) {
  for (CCameraTabDlg* page : m_pages)
    if (auto* placeholder = dynamic_cast<CCameraDefaultTabDlg*>(page))
      placeholder->ShowMessage(noSettings);
  update();
}

void CCameraSettingsTabCtrl::SelectPage(int model, int cameraType,
                                        const _INSTRUMENT_SETTINGS& settings, bool lock) {
  SetCurTab(model, cameraType, settings, lock);
}

void CCameraSettingsTabCtrl::EnablePage(bool enable) {
  m_pages[CurrentTab()]->EnableControls(enable);
}

void CCameraSettingsTabCtrl::RefreshPage() {
  m_pages[CurrentTab()]->RefreshControls();
}

void CCameraSettingsTabCtrl::KickIdle() {
  // currentIndex is -1 on an empty tab widget, and Page turns that into null.
  if (CCameraTabDlg* page = Page(CurrentTab())) page->OnKickIdle();
}

bool CCameraSettingsTabCtrl::ValidatePage() {
  return m_pages[CurrentTab()]->ValidateAndSaveSelections();
}

// Without an instrument or a camera, or with camera type 0, the pages keep the settings they have.
void CCameraSettingsTabCtrl::LoadInstrumentCamera() {
  auto instrument = m_instrument();
  if (!instrument) return;
  auto camera = instrument->GetCamera();
  if (camera && instrument->GetCameraType() != 0) SetCameraSettings(camera->GetSettings());
}

void CCameraSettingsTabCtrl::ApplyCameraSettings() {
  auto settings = GetCameraSettings();
  // The placeholder returns null settings, so with it showing the camera is left as it is.
  if (!settings) return;
  auto instrument = m_instrument();
  if (!instrument) return;
  if (auto camera = instrument->GetCamera()) camera->SetSettings(settings);
}

bool CCameraSettingsTabCtrl::GetPageInstrumentSettings(_INSTRUMENT_SETTINGS& settings) {
  CCameraTabDlg* page = m_pages[CurrentTab()];
  // Pages that do not override HasInstrumentSettings answer false, and the caller's structure then
  // stays untouched.
  if (!page->HasInstrumentSettings()) return false;
  page->GetInstrumentSettings(&settings);
  return true;
}
