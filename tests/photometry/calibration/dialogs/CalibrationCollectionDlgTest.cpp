#include "photometry/calibration/dialogs/CalibrationCollectionDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "support/TestSupport.h"
#include "ui/QtTestMain.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using testing_support::TempDir;
using testing_support::WriteFile;
using V = std::vector<std::string>;

V Items(QListWidget* list) {
  V items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

V Questions(testing_support::ScopedEnvironment& env) {
  V texts;
  for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
  return texts;
}

struct Fixture {
  testing_support::ScopedEnvironment env;
  TempDir dir;
  V chosen;
  V checked;  // what the check was asked about
  V passing;  // what the check lets through

  std::string Run(const std::string& name, const std::string& root) {
    WriteFile(dir / name, "root = " + root + "\r\nabsout_subdir = abs\r\n");
    return (dir / name).string();
  }
  CCalibrationCollectionDlg::RunFileCheck Check() {
    return [this](const V& paths) {
      checked = paths;
      V ok;
      for (const auto& p : paths)
        if (std::find(passing.begin(), passing.end(), p) != passing.end()) ok.push_back(p);
      return ok;
    };
  }
};

TEST(CalibrationCollectionDlg, AddChecksNewRunFilesAndTakesTheFoldersOfTheFirst) {
  Fixture f;
  const std::string a = f.Run("a.calcfg", "bench");
  const std::string b = f.Run("b.calcfg", "/elsewhere");
  const std::string c = f.Run("c.calcfg", "/other");
  const std::string d = f.Run("d.calcfg", "/d");
  CCalibrationCollectionDlg dlg(a, "/old/", "", f.Check(), [&] { return f.chosen; });
  EXPECT_EQ(dlg.windowTitle(), "Calibration Collection Configuration");
  EXPECT_EQ(Items(dlg.List()), V{a});
  EXPECT_EQ(dlg.ErrorLog()->text().toStdString(), "/old/error_log/");

  f.chosen = {a, d, b, c};
  f.passing = {c, b};
  dlg.AddButton()->click();
  EXPECT_EQ(Questions(f.env), V{"File \"" + a + "\" already in list!"});
  EXPECT_EQ(f.checked, (V{d, b, c}));
  EXPECT_EQ(Items(dlg.List()), (V{a, b, c}));
  const std::string root = f.dir.path().string() + "/bench/";
  EXPECT_EQ(dlg.OutputRoot()->text().toStdString(), root);
  EXPECT_EQ(dlg.ErrorLog()->text().toStdString(), root + "error_log/");

  dlg.List()->setCurrentRow(0);
  dlg.DownButton()->click();
  EXPECT_EQ(Items(dlg.List()), (V{b, a, c}));
  EXPECT_EQ(dlg.List()->currentRow(), 1);
  EXPECT_EQ(dlg.OutputRoot()->text().toStdString(), "/elsewhere/");
  dlg.List()->setCurrentRow(2);
  dlg.DeleteButton()->click();
  EXPECT_EQ(Items(dlg.List()), (V{b, a}));
  EXPECT_EQ(dlg.List()->currentRow(), 1);

  QDir shots(QCoreApplication::applicationDirPath() + "/../screenshots");
  shots.mkpath(".");
  dlg.grab().save(shots.filePath("calibration_collection_dialog.png"), "PNG");
}

TEST(CalibrationCollectionDlg, FolderFieldsAndOk) {
  Fixture f;
  const std::string a = f.Run("a.calcfg", "/bench");
  CCalibrationCollectionDlg dlg(a, "/o/", "/e/", f.Check(), [&] { return f.chosen; });
  dlg.OutputRoot()->setText("/data/out/file.txt");
  emit dlg.OutputRoot()->editingFinished();
  EXPECT_EQ(dlg.OutputRoot()->text().toStdString(), "/data/out/");
  EXPECT_EQ(dlg.ErrorLog()->text().toStdString(), "/data/out/error_log/");
  dlg.ErrorLog()->setText("/logs/x.log");
  emit dlg.ErrorLog()->editingFinished();
  EXPECT_EQ(dlg.ErrorLog()->text().toStdString(), "/logs/");

  dlg.ErrorLog()->setText("");
  dlg.show();
  dlg.accept();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(Questions(f.env), V{"Please specify an error log directory."});
  dlg.ErrorLog()->setText("/logs/");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Choice().InputFilePath, a);
  EXPECT_EQ(dlg.Choice().OutputRootPath, "/data/out/");
  EXPECT_EQ(dlg.Choice().ErrorLogPath, "/logs/");
  EXPECT_EQ(dlg.Choice().AbsOutSubdirPath, "/bench/abs");
}

}  // namespace
