/*
 * Builds the manual acquisition dialog, fills its widgets from a settings object and writes them
 * back only when Save passes its checks. The constructor lays out camera, acquisition, calibration
 * rig and file-saving parts, choosing labels, ranges and list contents by instrument model. On
 * Save, accept() calls SaveSettings(), which validates the camera page, gathers the widgets
 * through Values() and passes them to SaveManualSettings(). All edits go to a working copy that
 * replaces m_settings at the very end, so a cancelled or refused save leaves the stored settings
 * as they were.
 */
#include "scheduler/dialogs/ManualAcquisitionDlg.h"

#include <QAbstractEventDispatcher>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/GateTimes.h"
#include "platform/Prompt.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Returns the widget it was given, with its own type kept, so creation, naming and assignment to a
// member fit in one expression.
template <class W>
W* Named(W* w, const char* id) {
  w->setObjectName(id);
  return w;
}

QLabel* Heading(const char* text, const char* id, QWidget* parent) {
  auto* l = Named(new QLabel(text, parent), id);
  QFont f = l->font();
  f.setPixelSize(16);
  l->setFont(f);
  return l;
}

// Remembers the file-name text when the edit gets the focus.
class FocusWatcher : public QObject {
 public:
  // The watched edit's dialog is passed as parent and owns the watcher, so nothing has to delete
  // it.
  FocusWatcher(QObject* parent, std::function<void()> onFocus)
      : QObject(parent), m_onFocus(std::move(onFocus)) {}
  // Returning false lets the event go on to the edit; returning true would swallow it and the edit
  // would not react to focus.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusIn) m_onFocus();
    return false;
  }

 private:
  std::function<void()> m_onFocus;
};

}  // namespace

CManualAcquisitionDlg::~CManualAcquisitionDlg() = default;

CManualAcquisitionDlg::CManualAcquisitionDlg(const CManualSettings& settings, bool continuous,
                                             const MANUAL_DIALOG_CONTEXT& context, CLogFile* log,
                                             QWidget* parent,
                                             const std::vector<CAMERA_PAGE_ENTRY>& pages,
                                             CCameraSettingsTabCtrl::InstrumentSource instrument)
    : QDialog(parent), m_settings(settings), m_continuous(continuous), m_ctx(context), m_log(log) {
  setWindowTitle("Acquisition Configuration");
  const auto& a = m_ctx.Acquisition;
  // Without an instrument the model is 0, whatever a.Model holds; BuildCameraPage and SaveSettings
  // apply the same rule.
  const int model = a.HasInstrument ? a.Model : 0;
  const ACQUISITION& stored = m_settings.Acquisition;

  // 1. Camera settings.
  auto* cameraHost = new QWidget(this);
  BuildCameraPage(cameraHost, pages, std::move(instrument));

  // 2. Acquisition settings.
  m_filter = Named(new QComboBox(this), "1211");
  for (const auto& f : a.Filters) m_filter->addItem(Q(f));
  // The first filter is the fallback. It stays selected when no filter is stored or when the
  // stored name is not in the list.
  if (m_filter->count() > 0) m_filter->setCurrentIndex(0);
  if (!stored.Filter.empty()) {
    int i = m_filter->findText(Q(stored.Filter));
    if (i >= 0) m_filter->setCurrentIndex(i);
  }
  m_exposure = Named(new QSpinBox(this), "1051");
  m_number = Named(new QSpinBox(this), "1052");
  m_binning = Named(new QComboBox(this), "1053");
  m_fov = Named(new QComboBox(this), "1055");
  m_shutter = Named(new QComboBox(this), "1054");
  m_ignoreTemp = Named(new QCheckBox(this), "1042");
  m_exposureLabel = Named(new QLabel(this), "1232");
  m_numberLabel = Named(new QLabel(this), "1233");
  m_binningLabel = Named(new QLabel(this), "1234");
  auto* ignoreLabel = Named(new QLabel("Ignore Temp Setpoint:", this), "1235");
  // The same widgets serve two kinds of instrument. m_binning lists binnings for an imager and
  // gate times for a photometer, and m_number counts exposures or gates, so code that reads them
  // must know the model.
  if (IsImagerModel(model)) {
    m_exposureLabel->setText("Exposure (ms):");
    m_numberLabel->setText("Number of\nExposures:");
    m_binningLabel->setText("Binning:");
    m_fov->hide();
    // The range has to be set before the value. A new QSpinBox accepts 0 to 99, so a stored 500
    // set first would be cut to 99 and would stay 99 after the range was widened.
    m_exposure->setRange(kManualExposureRange.Low, kManualExposureRange.High);
    // -1 marks a value that was never stored and shows as the lowest allowed one.
    m_exposure->setValue(stored.Exposure == -1 ? kManualExposureRange.Low : stored.Exposure);
    for (const auto& b : BinningChoices(a.BinningMask)) m_binning->addItem(Q(b));
    m_binning->setCurrentIndex(m_binning->count() > 0 ? 0 : -1);
    if (stored.Binning != -1) {
      // Both %1 marks take the same number, so a stored 2 is looked up as "2x2". If the mask does
      // not offer that text, the first binning stays selected.
      int i = m_binning->findText(QString("%1x%1").arg(stored.Binning));
      if (i >= 0) m_binning->setCurrentIndex(i);
    }
    m_number->setRange(kManualExposuresRange.Low, kManualExposuresRange.High);
    m_number->setValue(stored.NumExposures == -1 ? kManualExposuresRange.Low : stored.NumExposures);
    m_ignoreTemp->setChecked(m_settings.IgnoreTempSetpoint != FALSE);
  } else if (IsPhotometerModel(model)) {
    m_exposureLabel->setText(model == 2 ? "Field of View:" : "");
    m_numberLabel->setText("Number of\nGates:");
    m_binningLabel->setText("Gate Time:");
    m_exposure->hide();
    m_ignoreTemp->hide();
    ignoreLabel->hide();
    if (model == 2) {
      // Exact values: the zoom lens is moved only to a calibrated field of view.
      for (const auto& c :
           ReadFoVChoices(a.ZlcFile, "CManualAcquisitionDlg::OnInitDialog()", m_log))
        m_fov->addItem(Q(c.Text), c.Degrees);
      // The list is rebuilt from the combo's own items, in order, so the index FindFoVChoice
      // returns is also the combo index. The degrees come from the item data and not from the
      // displayed text.
      std::vector<FOV_CHOICE> choices;
      for (int i = 0; i < m_fov->count(); ++i)
        choices.push_back({m_fov->itemText(i).toStdString(), m_fov->itemData(i).toDouble()});
      // A negative stored field of view means none and selects the first entry; an empty list
      // selects nothing.
      const int i = stored.FoV < 0 ? 0 : FindFoVChoice(choices, stored.FoV);
      m_fov->setCurrentIndex(m_fov->count() > 0 ? i : -1);
    } else {
      m_fov->hide();
    }
    // Each item carries its gate index as data, so the stored gate time is found by that index and
    // does not depend on how GateTimeText words it.
    for (int i : PhotometerGateChoices(stored.GateTime)) m_binning->addItem(Q(GateTimeText(i)), i);
    m_binning->setCurrentIndex(0);
    if (stored.GateTime != -1) {
      int i = m_binning->findData(stored.GateTime);
      if (i >= 0) m_binning->setCurrentIndex(i);
    }
    m_number->setRange(kManualGatesRange.Low, kManualGatesRange.High);
    // The -1 mark is tested before clamping because it means unset and is not a count to be
    // limited. Real counts outside the gate range are pulled to its nearest end.
    m_number->setValue(static_cast<int>(stored.NumGates) == -1
                           ? kManualGatesRange.Low
                           : kManualGatesRange.Clamp(stored.NumGates));
  } else if (m_log) {
    m_log->LogError("CManualAcquisitionDlg::OnInitDialog() No case for current instrument type.");
  }
  m_shutter->addItems({"Normal", "Disabled Open", "Disabled Closed"});
  // The list index is the stored shutter mode itself, so the order of the three texts must not
  // change. The clamp keeps the index valid: a stored 7 shows "Disabled Closed" and -1 shows
  // "Normal".
  m_shutter->setCurrentIndex(std::clamp(m_settings.ShutterMode, 0, 2));

  auto* acquisition = new QWidget(this);
  auto* acqForm = new QFormLayout(acquisition);
  acqForm->addRow("Filter:", m_filter);
  auto* exposureRow = new QWidget(this);
  auto* exposureLayout = new QHBoxLayout(exposureRow);
  exposureLayout->setContentsMargins(0, 0, 0, 0);
  exposureLayout->addWidget(m_exposure);
  exposureLayout->addWidget(m_fov);
  acqForm->addRow(m_exposureLabel, exposureRow);
  acqForm->addRow(m_numberLabel, m_number);
  acqForm->addRow(m_binningLabel, m_binning);
  acqForm->addRow("Shutter:", m_shutter);
  acqForm->addRow(ignoreLabel, m_ignoreTemp);

  // Sphere and attenuator: only in calibration mode with the sphere.
  auto* rig = new QWidget(this);
  auto* rigLayout = new QVBoxLayout(rig);
  rigLayout->addWidget(Heading("Integrating Sphere Settings", "1222", rig));
  m_lampOn = Named(new QRadioButton("Lamp ON", rig), "1224");
  m_lampOff = Named(new QRadioButton("Lamp OFF", rig), "1225");
  // Radio buttons with the same parent exclude each other by default. Separate groups keep the two
  // questions apart; without them, choosing a lamp state would clear the attenuator choice.
  auto* lamps = new QButtonGroup(rig);
  lamps->addButton(m_lampOn);
  lamps->addButton(m_lampOff);
  rigLayout->addWidget(m_lampOn);
  rigLayout->addWidget(m_lampOff);
  rigLayout->addWidget(Heading("Variable Attenuator Settings", "1220", rig));
  m_fullOpen = Named(new QRadioButton("Full Open", rig), "1178");
  m_fullClose = Named(new QRadioButton("Full Close", rig), "1179");
  m_custom = Named(new QRadioButton("Custom", rig), "1180");
  auto* positions = new QButtonGroup(rig);
  for (auto* b : {m_fullOpen, m_fullClose, m_custom}) {
    positions->addButton(b);
    rigLayout->addWidget(b);
  }
  m_position = Named(new QSpinBox(rig), "1085");
  // VAMaxSteps is negative when the step count could not be read, and the range then collapses to
  // 0 to 0.
  m_position->setRange(0, std::max(0, m_ctx.VAMaxSteps));
  rigLayout->addWidget(m_position);
  const bool rigShown = a.CalibrationMode && m_ctx.SphereLightSource;
  rig->setVisible(rigShown);
  // The prompt and the initial choices apply only to a visible rig. While it is hidden, no lamp or
  // attenuator button is checked.
  if (rigShown) {
    if (m_ctx.VAMaxSteps < 0)
      platform::GetPrompt().Ask(
          "Error getting VA max steps! Please run calibration hardware configuration.", "Corvane",
          platform::MB_OK);
    // The stored position is turned into one of three choices. Only the custom one fills the spin
    // box, which otherwise keeps its initial 0.
    switch (AttenuatorChoice(m_settings.LBSPosition, m_ctx.VAMaxSteps)) {
      case LBS_FULL_OPEN:
        m_fullOpen->setChecked(true);
        break;
      case LBS_FULL_CLOSE:
        m_fullClose->setChecked(true);
        break;
      default:
        m_custom->setChecked(true);
        m_position->setValue(m_settings.LBSPosition);
    }
    (m_settings.ISLampOn ? m_lampOn : m_lampOff)->setChecked(true);
  }
  // Connected only after the initial choice is made, because UpdateEnabling touches the
  // file-saving widgets, which do not exist yet. The call at the end of the constructor sets the
  // first state.
  connect(m_custom, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });

  // 3. File saving.
  m_rootPath = Named(new QLineEdit(this), "1118");
  m_rootPath->setText(Q(m_settings.RootPath));
  auto* browse = new QPushButton("...", this);
  // Push buttons in a dialog are auto-default, so with the focus here Enter would open the folder
  // picker instead of pressing Save.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, [this] {
    QString folder = QFileDialog::getExistingDirectory(this, "Root Path", m_rootPath->text());
    // A cancelled picker returns an empty string, and the path already typed is then kept.
    if (!folder.isEmpty()) m_rootPath->setText(folder);
  });
  m_filename = Named(new QLineEdit(this), "1074");
  m_acquisitionNumber = Named(new QSpinBox(this), "1214");
  m_acquisitionNumber->setRange(kAcquisitionNumberRange.Low, kAcquisitionNumberRange.High);
  m_acquisitionNumber->setValue(m_settings.AcquisitionNumber == -1 ? 0
                                                                   : m_settings.AcquisitionNumber);
  m_overwrite = Named(new QCheckBox("Overwrite Prompt", this), "1172");
  m_overwrite->setChecked(m_settings.OverwritePrompt != FALSE);
  m_sample = Named(new QLineEdit(this), "1221");
  m_sample->setReadOnly(true);
  // m_sample must exist before this connection is used, since the handler writes to it. Every
  // change of the text refreshes the sample, including changes made by setText.
  connect(m_filename, &QLineEdit::textChanged, this, [this] { UpdateSample(); });
  connect(m_filename, &QLineEdit::editingFinished, this, [this] { OnFilenameLeft(); });
  m_filename->installEventFilter(
      new FocusWatcher(this, [this] { m_filenameOnFocus = m_filename->text().toStdString(); }));
  m_filename->setText(Q(m_settings.FilenameTemplate));
  // Needed for an empty template: setting empty text on an empty edit emits no textChanged, so the
  // sample would never be filled.
  UpdateSample();
  auto* files = new QWidget(this);
  auto* filesForm = new QFormLayout(files);
  auto* rootRow = new QWidget(this);
  auto* rootLayout = new QHBoxLayout(rootRow);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->addWidget(m_rootPath, 1);
  rootLayout->addWidget(browse);
  filesForm->addRow("Root Path:", rootRow);
  filesForm->addRow("Filename:", m_filename);
  filesForm->addRow("Acquisition Number:", m_acquisitionNumber);
  filesForm->addRow("", m_overwrite);
  filesForm->addRow("Sample Filename:", m_sample);
  filesForm->addRow("", new QLabel("Variable Formatting: %[flags][width]specifier\nFlags:\n0: "
                                   "Left-pads the number with zeroes (0) instead of spaces.\n"
                                   "Specifiers:\nf: Frame number\na: Acquisition number",
                                   this));

  auto* buttons = new QDialogButtonBox(this);
  auto* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
  save->setObjectName("1");
  save->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("2");
  // accept() is virtual, so the button reaches the override below and the save runs before the
  // dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(Heading("1. Camera Settings", "1210", this));
  left->addWidget(cameraHost, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(Heading("2. Acquisition Settings", "1218", this));
  right->addWidget(acquisition);
  right->addWidget(rig);
  right->addWidget(Heading("3. File Saving Settings", "1219", this));
  right->addWidget(files);
  right->addStretch();
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
  UpdateEnabling();
  // The event loop is about to wait: the dialog is idle, and so is its page.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      // The signal comes each time the event loop is about to wait, also before the dialog is
      // shown and after it is hidden, hence the visibility test. Using the dialog as context ends
      // the connection when it is destroyed.
      if (isVisible()) m_cameraPages->KickIdle();
    });
}

// Creates the tab control, loads the stored camera record into it and then selects the page for
// the model and camera type. It reads m_ctx and m_settings, so both must be set before the call.
void CManualAcquisitionDlg::BuildCameraPage(QWidget* host,
                                            const std::vector<CAMERA_PAGE_ENTRY>& pages,
                                            CCameraSettingsTabCtrl::InstrumentSource instrument) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  // An empty source falls back to the global instrument. This must come first, because the source
  // is both handed to the tab control and called further down.
  if (!instrument) instrument = [] { return theInstrument.Get(); };
  m_cameraPages = new CCameraSettingsTabCtrl(pages, instrument, host);
  m_cameraPages->setObjectName("1209");
  // The strip stays hidden: only the page of the camera shows.
  if (auto* bar = m_cameraPages->findChild<QTabBar*>()) bar->hide();
  layout->addWidget(m_cameraPages, 1);

  const auto& a = m_ctx.Acquisition;
  const int type = a.CameraType;
  // Camera type 0 means no camera. That type, and one for which the settings hold no record, leave
  // the pages without stored values.
  if (type != 0)
    if (auto record = m_settings.GetRecord(type))
      m_cameraPages->SetCameraSettings(CopyCameraRecord(*record));
  _INSTRUMENT_SETTINGS settings;
  // The source may give no instrument; the page then receives default-constructed settings.
  if (auto i = instrument()) settings = i->GetInstrumentSettings();
  m_cameraPages->SetCurTab(a.HasInstrument ? a.Model : 0, type, settings, TRUE);
}

// Applies the result of ManualEnables to the widgets. Of its three inputs only the Custom button
// can change while the dialog is open, so its toggle is the only signal that leads here.
void CManualAcquisitionDlg::UpdateEnabling() {
  const auto e =
      ManualEnables(m_continuous, m_custom->isChecked(), m_ctx.Acquisition.HasFilterWheel);
  m_position->setEnabled(e.CustomPosition);
  m_number->setEnabled(e.Number);
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_rootPath, m_filename, m_acquisitionNumber, m_overwrite})
    w->setEnabled(e.FileSaving);
  m_filter->setEnabled(e.Filter);
}

// Runs when editing of the template ends, by Enter or by loss of focus. It cleans the text, then
// restarts the acquisition number at 0 if the template differs from the remembered one.
void CManualAcquisitionDlg::OnFilenameLeft() {
  bool changed = false;
  const std::string text = ReplaceInvalidFilenameChars(m_filename->text().toStdString(), &changed);
  if (changed) {
    // The cleaned text is put back before the prompt opens. The prompt takes the focus and can end
    // editing once more, and that nested run then finds nothing left to replace.
    m_filename->setText(Q(text));
    platform::GetPrompt().Ask(kInvalidCharsReplacedText, "Corvane",
                              platform::MB_OK | platform::MB_ICONWARNING);
  }
  if (text != m_filenameOnFocus) m_acquisitionNumber->setValue(0);
  // The new text becomes the reference at once. After Enter the focus stays in the edit, and
  // leaving it later must not reset a number again for the same template.
  m_filenameOnFocus = text;
}

// The number comes from the context and not from the spin box, so the sample follows the template
// text alone.
void CManualAcquisitionDlg::UpdateSample() {
  m_sample->setText(
      Q(SampleFilename(m_filename->text().toStdString(), m_ctx.StoredAcquisitionNumber)));
}

// Takes a plain snapshot of the widgets without checking anything, hidden ones included. Which
// fields count for the current model is left to SaveManualSettings.
MANUAL_DIALOG_VALUES CManualAcquisitionDlg::Values() const {
  MANUAL_DIALOG_VALUES v;
  v.Filter = m_filter->currentIndex() >= 0 ? m_filter->currentText().toStdString() : "";
  v.Exposure = m_exposure->value();
  v.Number = m_number->value();
  v.Binning = m_binning->currentIndex() >= 0 ? m_binning->currentText().toStdString() : "";
  // Both fields come from the same combo, which holds binnings or gate times depending on the
  // model.
  v.GateTime = v.Binning;
  v.HasFoVList = m_fov->count() > 0;
  // -1 stands for no field of view, as in the stored settings, and results when the combo is
  // empty.
  v.FoV = m_fov->currentIndex() >= 0 ? m_fov->currentData().toDouble() : -1.0;
  v.ShutterMode = m_shutter->currentIndex();
  v.IgnoreTempSetpoint = m_ignoreTemp->isChecked();
  v.LampOn = m_lampOn->isChecked();
  // Custom is also the result when none of the three buttons is checked, as with a hidden rig.
  v.Attenuator = m_fullOpen->isChecked()    ? LBS_FULL_OPEN
                 : m_fullClose->isChecked() ? LBS_FULL_CLOSE
                                            : LBS_CUSTOM;
  v.CustomPosition = m_position->value();
  v.RootPath = m_rootPath->text().toStdString();
  v.FilenameTemplate = m_filename->text().toStdString();
  v.AcquisitionNumber = m_acquisitionNumber->value();
  v.OverwritePrompt = m_overwrite->isChecked();
  v.Continuous = m_continuous;
  return v;
}

// Returns FALSE with m_settings unchanged if the camera page or the entered values are refused.
// The page is validated first, before its settings are read.
BOOL CManualAcquisitionDlg::SaveSettings() {
  CManualSettings working = m_settings;
  if (!m_cameraPages->ValidatePage()) return FALSE;
  const int type = m_ctx.Acquisition.CameraType;
  if (type != 0) {
    // A camera type without a record is logged but does not stop the save; the other settings are
    // still processed.
    if (!working.GetRecord(type)) {
      if (m_log)
        m_log->LogError("CManualAcquisitionDlg::SaveSettings() Unsupported camera type! (%d)",
                        type);
    } else if (auto record = m_cameraPages->GetCameraSettings()) {
      working.SetCameraSettings(*record);
    }
  }
  // An empty message means success. Otherwise the text is shown to the user and the working copy
  // is dropped, even if it was already partly filled.
  const std::string message = SaveManualSettings(
      Values(), m_ctx.Acquisition.HasInstrument ? m_ctx.Acquisition.Model : 0, m_ctx.VAMaxSteps,
      working, m_ctx.Acquisition.HasInstrument ? m_log : nullptr);
  if (!message.empty()) {
    platform::GetPrompt().Ask(message, "Corvane", platform::MB_OK | platform::MB_ICONWARNING);
    return FALSE;
  }
  m_settings = working;
  return TRUE;
}

// A refused save skips the base call, so the dialog stays open with the user's entries in place.
void CManualAcquisitionDlg::accept() {
  if (SaveSettings()) QDialog::accept();
}
