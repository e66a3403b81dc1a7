#pragma once
// "Site Setup": the site's identity, position, atmosphere and sun and moon
// limits. The caller fills the texts, runs the dialog and on OK applies
// them; the checks are ValidateSiteTexts, the numbers are read in the
// user's locale. Object names are the control ids ("1032", ...).
#include <QDialog>
#include <QLocale>

#include "scheduler/schedule/SiteParameters.h"

class CNumberEdit;
class QCheckBox;
class QLabel;
class QLineEdit;

class CSiteParametersDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSiteParametersDlg(QWidget* parent = nullptr, const QLocale& locale = QLocale());

  // The texts the dialog opens with, in this locale's number form.
  void SetSite(const CSiteParameters& site);
  void SetTexts(const SITE_DIALOG_TEXTS& texts);
  // What the controls hold.
  SITE_DIALOG_TEXTS Texts() const;
  // After OK: the site gets the numbers as read and validSettings TRUE.
  void ApplyTo(CSiteParameters& site) const;

  void accept() override;

 private:
  std::optional<double> Read(const std::string& text) const;
  void UpdateLunarControls();

  QLocale m_locale;
  QLineEdit* m_siteID;
  QLineEdit* m_imagerID;
  CNumberEdit* m_numbers[8];      // 1034 to 1041
  QCheckBox* m_ignoreLunar;       // 1042
  QLabel* m_lunarElevationLabel;  // 1043
  QLabel* m_lunarPhaseLabel;      // 1062
};
