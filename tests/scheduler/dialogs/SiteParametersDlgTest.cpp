// The site dialog on the offscreen platform: its checks with their exact
// messages, the lunar controls, and numbers typed in a decimal-comma locale.
#include "scheduler/dialogs/SiteParametersDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "DialogTestSupport.h"
#include "ui/controls/Edits.h"

namespace {

using dialog_test::Find;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

SITE_DIALOG_TEXTS Good() {
  SITE_DIALOG_TEXTS t;
  t.SiteID = "SITE";
  t.ImagerID = "IMG";
  t.Latitude = "52.500";
  t.Longitude = "-1.250";
  t.Elevation = "300";
  t.Pressure = "1013";
  t.Temperature = "10.0";
  t.MaxSolarElevation = "-12.00";
  t.MaxLunarElevation = "5.00";
  t.MaxLunarPhase = "50.00";
  return t;
}

void SetEdit(QLineEdit* e, const QString& text) {
  e->clear();
  QTest::keyClicks(e, text);
}

TEST(SiteParametersDlg, ChecksOnOkShowTheFirstFailure) {
  struct Case {
    std::string SITE_DIALOG_TEXTS::*field;
    std::string text;
    std::string message;
  } cases[] = {
      {&SITE_DIALOG_TEXTS::SiteID, "", "No Site ID entered!\nPlease enter a Site ID."},
      {&SITE_DIALOG_TEXTS::Latitude, "90.001",
       "Latitude is out of valid range!\nPlease enter a value between -90 and 90."},
      {&SITE_DIALOG_TEXTS::Longitude, "", "No longitude entered!\nPlease enter a longitude."},
      {&SITE_DIALOG_TEXTS::Temperature, "-273",
       "Temperature is out of valid range!\nPlease enter a value between -100 and 100."},
      {&SITE_DIALOG_TEXTS::Pressure, "5000",
       "Pressure is out of valid range!\nPlease enter a value between 0 and 1100."},
      {&SITE_DIALOG_TEXTS::MaxLunarPhase, "100.5",
       "Maximum lunar phase is out of valid range!\nPlease enter a value between 0% and 100%."},
  };
  for (const auto& c : cases) {
    dialog_test::PromptScope prompts;
    CSiteParametersDlg dlg(nullptr, QLocale(QLocale::English, QLocale::UnitedStates));
    auto t = Good();
    t.*c.field = c.text;
    dlg.SetTexts(t);
    dlg.show();
    dlg.accept();
    EXPECT_EQ(prompts.Last(), c.message) << c.text;
    EXPECT_TRUE(dlg.isVisible()) << "stays open";
    EXPECT_EQ(dlg.result(), 0);
  }
  dialog_test::PromptScope prompts;
  CSiteParametersDlg dlg(nullptr, QLocale(QLocale::English, QLocale::UnitedStates));
  dlg.SetTexts(Good());
  dlg.show();
  dlg.accept();
  EXPECT_TRUE(prompts.Texts().empty());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(SiteParametersDlg, IgnoreLunarDisablesAndExcusesTheLunarLimits) {
  dialog_test::PromptScope prompts;
  CSiteParametersDlg dlg(nullptr, QLocale(QLocale::English, QLocale::UnitedStates));
  auto t = Good();
  t.MaxLunarElevation = "";
  t.MaxLunarPhase = "";
  t.IgnoreLunar = TRUE;
  dlg.SetTexts(t);
  dlg.show();
  EXPECT_FALSE(Find<QLineEdit>(dlg, "1040")->isEnabled());
  EXPECT_FALSE(Find<QWidget>(dlg, "1062")->isEnabled());
  dialog_test::Screenshot(dlg, "site_parameters_ignore_lunar");
  auto* box = Find<QCheckBox>(dlg, "1042");
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_TRUE(Find<QLineEdit>(dlg, "1040")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(dlg, "1043")->isEnabled());
  dlg.accept();
  EXPECT_EQ(prompts.Last(),
            "No maximum lunar elevation entered!\nPlease enter a maximum lunar elevation.");
  Find<QCheckBox>(dlg, "1042")->setChecked(true);
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(SiteParametersDlg, DecimalCommaLocale) {
  dialog_test::PromptScope prompts;
  const QLocale german(QLocale::German, QLocale::Germany);
  CSiteParameters site;
  site.SetParameters("S", "I", 52.5, -1.25, 300, 1013, -5.5, -12, 5, 50, FALSE, FALSE);
  CSiteParametersDlg dlg(nullptr, german);
  dlg.SetSite(site);
  dlg.show();
  EXPECT_EQ(Find<QLineEdit>(dlg, "1034")->text(), "52,500");
  EXPECT_EQ(Find<QLineEdit>(dlg, "1035")->text(), "-1,250");
  EXPECT_EQ(Find<QLineEdit>(dlg, "1038")->text(), "-5,5");
  EXPECT_EQ(Find<QLineEdit>(dlg, "1039")->text(), "-12,00");
  dialog_test::Screenshot(dlg, "site_parameters_de_DE");
  // Typed with the comma, read whole: not 52.
  SetEdit(Find<QLineEdit>(dlg, "1034"), "48,125");
  SetEdit(Find<QLineEdit>(dlg, "1041"), "12,75");
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  CSiteParameters applied;
  dlg.ApplyTo(applied);
  EXPECT_DOUBLE_EQ(applied.GetLatitude(), 48.125);
  EXPECT_DOUBLE_EQ(applied.GetMaxLunarPhase(), 12.75);
  EXPECT_DOUBLE_EQ(applied.GetTemperature(), -5.5);
  EXPECT_EQ(applied.GetValidSettings(), TRUE);
  EXPECT_EQ(applied.GetSiteID(), "S");
  // A point typed in this locale is not silently read as a smaller number.
  auto* lat = Find<QLineEdit>(dlg, "1034");
  lat->setText("90.5");
  dlg.accept();
  EXPECT_EQ(prompts.Last(),
            "Latitude is out of valid range!\nPlease enter a value between -90 and 90.");
}

// Each number typed or pasted into the dialog, in the C locale and in a
// German one: the text the box shows after typing, and the value stored on
// OK or the message that refuses it. A "." typed in German is the decimal
// point the person meant, never a dropped key (5.5 stored as 55).
TEST(SiteParametersDlg, NumbersInEitherFormAreReadAsMeantOrRefused) {
  const QLocale c = QLocale::c();
  const QLocale german(QLocale::German, QLocale::Germany);
  const std::string refused =
      "Longitude is out of valid range!\nPlease enter a value between "
      "-180 and 180.";
  struct Row {
    const QLocale* locale;
    bool typed;  // key by key, or pasted whole
    const char* text;
    const char* shown;             // after typing
    std::optional<double> stored;  // none: refused with `message`
    std::string message;
  } rows[] = {
      {&c, true, "5.5", "5.5", 5.5, ""},
      {&c, true, "5,5", "5.5", 5.5, ""},
      {&c, true, "-12.25", "-12.25", -12.25, ""},
      {&c, false, "5.500", nullptr, 5.5, ""},
      {&c, false, "5,5", nullptr, {}, refused},
      {&c, false, "5x", nullptr, {}, refused},
      {&german, true, "5.5", "5,5", 5.5, ""},
      {&german, true, "5,5", "5,5", 5.5, ""},
      {&german, true, "-12.25", "-12,25", -12.25, ""},
      {&german, false, "5.5", nullptr, 5.5, ""},
      {&german, false, "-0,75", nullptr, -0.75, ""},
      {&german, false, "5.500", nullptr, {}, refused},  // 5.5 or 5500: asked again
      {&german, false, "5x", nullptr, {}, refused},
  };
  for (const Row& r : rows) {
    const std::string what = r.locale->name().toStdString() + " \"" + r.text + '"';
    dialog_test::PromptScope prompts;
    CSiteParametersDlg dlg(nullptr, *r.locale);
    CSiteParameters site;
    site.SetParameters("S", "I", 52.5, -1.25, 300, 1013, -5.5, -12, 5, 50, FALSE, TRUE);
    dlg.SetSite(site);  // in this locale's form
    dlg.show();
    auto* longitude = Find<QLineEdit>(dlg, "1035");
    if (r.typed) {
      SetEdit(longitude, r.text);
      EXPECT_EQ(longitude->text().toStdString(), r.shown) << what;
    } else {
      longitude->setText(r.text);
    }
    dlg.accept();
    if (r.stored) {
      ASSERT_EQ(dlg.result(), QDialog::Accepted) << what << ": " << prompts.Last();
      dlg.ApplyTo(site);
      EXPECT_DOUBLE_EQ(site.GetLongitude(), *r.stored) << what;
      EXPECT_DOUBLE_EQ(site.GetLatitude(), 52.5) << what;
    } else {
      EXPECT_EQ(dlg.result(), 0) << what;
      EXPECT_EQ(prompts.Last(), r.message) << what;
    }
  }
}

}  // namespace
