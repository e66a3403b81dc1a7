#include "scheduler/dialogs/SiteParametersDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "appbase/util/NumberText.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {
enum { LAT, LON, ELEV, PRESS, TEMP, SUN, MOON, PHASE };
}

CSiteParametersDlg::CSiteParametersDlg(QWidget* parent, const QLocale& locale)
    : QDialog(parent), m_locale(locale) {
  setWindowTitle("Site Setup");
  auto makeEdit = [&](int id) {
    auto* e = new CNumberEdit(this);
    e->SetLocale(m_locale);
    e->setObjectName(QString::number(id));
    return e;
  };
  m_siteID = new QLineEdit(this);
  m_siteID->setObjectName("1032");
  m_siteID->setMaxLength(32);
  m_imagerID = new QLineEdit(this);
  m_imagerID->setObjectName("1033");
  m_imagerID->setMaxLength(32);
  for (int i = 0; i < 8; ++i) m_numbers[i] = makeEdit(1034 + i);

  auto* ident = new QGroupBox("Site Identification", this);
  auto* identForm = new QFormLayout(ident);
  identForm->addRow("Site ID:", m_siteID);
  identForm->addRow("Imager ID:", m_imagerID);

  auto* geo = new QGroupBox("Geographic Parameters", this);
  auto* geoForm = new QFormLayout(geo);
  geoForm->addRow("Latitude:", m_numbers[LAT]);
  geoForm->addRow("Longitude:", m_numbers[LON]);
  geoForm->addRow("Elevation (ft):", m_numbers[ELEV]);
  geoForm->addRow("Pressure (mb):", m_numbers[PRESS]);
  geoForm->addRow("Temperature (C):", m_numbers[TEMP]);

  auto* limits = new QGroupBox("Sun and Moon Ephemeris Limits", this);
  auto* limitsForm = new QFormLayout(limits);
  limitsForm->addRow("Max Solar Elevation (deg):", m_numbers[SUN]);
  m_ignoreLunar = new QCheckBox(this);
  m_ignoreLunar->setObjectName("1042");
  limitsForm->addRow("Ignore Lunar Position:", m_ignoreLunar);
  m_lunarElevationLabel = new QLabel("Max Lunar Elevation (deg):", this);
  m_lunarElevationLabel->setObjectName("1043");
  limitsForm->addRow(m_lunarElevationLabel, m_numbers[MOON]);
  m_lunarPhaseLabel = new QLabel("Max Lunar Phase (0-100%):", this);
  m_lunarPhaseLabel->setObjectName("1062");
  limitsForm->addRow(m_lunarPhaseLabel, m_numbers[PHASE]);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_ignoreLunar, &QCheckBox::toggled, this, [this] { UpdateLunarControls(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ident);
  layout->addWidget(geo);
  layout->addWidget(limits);
  layout->addWidget(buttons);
  UpdateLunarControls();
}

void CSiteParametersDlg::SetSite(const CSiteParameters& site) {
  SetTexts(SiteDialogTexts(site, m_locale.decimalPoint().toStdString(),
                           m_locale.negativeSign().toStdString()));
}

void CSiteParametersDlg::SetTexts(const SITE_DIALOG_TEXTS& t) {
  m_siteID->setText(QString::fromStdString(t.SiteID));
  m_imagerID->setText(QString::fromStdString(t.ImagerID));
  const std::string* numbers[8] = {&t.Latitude,          &t.Longitude,    &t.Elevation,
                                   &t.Pressure,          &t.Temperature,  &t.MaxSolarElevation,
                                   &t.MaxLunarElevation, &t.MaxLunarPhase};
  for (int i = 0; i < 8; ++i) m_numbers[i]->setText(QString::fromStdString(*numbers[i]));
  m_ignoreLunar->setChecked(t.IgnoreLunar != FALSE);
  UpdateLunarControls();
}

SITE_DIALOG_TEXTS CSiteParametersDlg::Texts() const {
  SITE_DIALOG_TEXTS t;
  t.SiteID = m_siteID->text().toStdString();
  t.ImagerID = m_imagerID->text().toStdString();
  std::string* numbers[8] = {&t.Latitude,          &t.Longitude,    &t.Elevation,
                             &t.Pressure,          &t.Temperature,  &t.MaxSolarElevation,
                             &t.MaxLunarElevation, &t.MaxLunarPhase};
  for (int i = 0; i < 8; ++i) *numbers[i] = m_numbers[i]->text().trimmed().toStdString();
  t.IgnoreLunar = m_ignoreLunar->isChecked() ? TRUE : FALSE;
  return t;
}

std::optional<double> CSiteParametersDlg::Read(const std::string& text) const {
  return number_text::ParseUserNumber(text, m_locale.decimalPoint().toStdString(),
                                      m_locale.groupSeparator().toStdString(),
                                      m_locale.negativeSign().toStdString());
}

void CSiteParametersDlg::ApplyTo(CSiteParameters& site) const {
  const SITE_DIALOG_TEXTS t = Texts();
  auto v = [&](const std::string& s) { return Read(s).value_or(0.0); };
  site.SetParameters(t.SiteID, t.ImagerID, v(t.Latitude), v(t.Longitude), v(t.Elevation),
                     v(t.Pressure), v(t.Temperature), v(t.MaxSolarElevation),
                     v(t.MaxLunarElevation), v(t.MaxLunarPhase), t.IgnoreLunar, TRUE);
}

void CSiteParametersDlg::accept() {
  const std::string message =
      ValidateSiteTexts(Texts(), [this](const std::string& s) { return Read(s); });
  if (!message.empty()) {
    platform::GetPrompt().Ask(message, "Corvane", platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  QDialog::accept();
}

void CSiteParametersDlg::UpdateLunarControls() {
  const bool on = !m_ignoreLunar->isChecked();
  for (QWidget* w :
       {static_cast<QWidget*>(m_numbers[MOON]), static_cast<QWidget*>(m_numbers[PHASE]),
        static_cast<QWidget*>(m_lunarElevationLabel), static_cast<QWidget*>(m_lunarPhaseLabel)})
    w->setEnabled(on);
}
