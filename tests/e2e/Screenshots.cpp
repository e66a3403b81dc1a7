// Draws the pictures a person looks at before reading the code: the main
// window in each display mode and in calibration mode, and the settings
// dialogs, on a private X server, as PNG files in the folder given.
//   corvane-screenshots FOLDER         image and data modes, the dialogs
//   corvane-screenshots FOLDER calib   calibration mode
// The image mode shows the sample project's first frame on the simulated
// instrument, then the histogram, a point's cross-section and the error bar
// over the running schedule; the data mode shows the same window switched to
// photometer plots with a few made-up counts.
//   corvane-screenshots FOLDER photometer  the Pellor-VF sample's counts
//   corvane-screenshots FOLDER rigwell Rigwell's threshold window searching
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "EmulatedUnit.h"
#include "ProgramOperator.h"
#include "SampleProgram.h"
#include "XvfbServer.h"
#include "app/FrameScheduler.h"
#include "app/qt/CorvaneApp.h"
#include "hardware/instrument/InstrumentBase.h"
#include "rigwell/dialogs/LightSensorThresholdDlg.h"
#include "sim/InstrumentSim.h"
#include "sim/ShutterSim.h"
#include "support/TestSupport.h"
#include "ui/MainFrame.h"
#include "ui/QtPrompt.h"
#include "ui/dialogs/AppSettingsDlg.h"
#include "ui/dialogs/OutputSettingsDlgs.h"
#include "ui/dialogs/TempSetpointPromptDlg.h"
#include "ui/display/ImageDisplayParentCtrl.h"
#include "ui/view/ViewCommands.h"

namespace {

QString g_folder;
int g_failures = 0;

void Save(QWidget& w, const char* name) {
  const QString path = QDir(g_folder).filePath(QString(name) + ".png");
  if (w.grab().toImage().save(path, "PNG")) {
    std::printf("%s\n", path.toLocal8Bit().constData());
  } else {
    std::fprintf(stderr, "screenshots: could not write %s\n", path.toLocal8Bit().constData());
    ++g_failures;
  }
}

template <class Dialog>
void SaveDialog(Dialog& dlg, const char* name) {
  dlg.show();
  QApplication::processEvents();
  Save(dlg, name);
  dlg.close();
}

void SaveDialogs(CCorvaneApp& app) {
  CAppSettingsDlg settings(false, app.MainFrame());
  settings.SetValues(AppSettingsEditFrom(app.Settings()));
  SaveDialog(settings, "dialog_application_settings");
  CAppSettingsDlg calib(true, app.MainFrame());
  calib.SetValues(AppSettingsEditFrom(app.Settings()));
  SaveDialog(calib, "dialog_application_settings_calib");
  const DATA_OUTPUT_SETTINGS output = app.GetDocument()->m_dataOutputSettings;
  for (int model : {1, 0}) {
    CImageOutputSettingsDlg image(model, app.MainFrame());
    image.SetSettings(output);
    SaveDialog(image, model ? "dialog_image_output" : "dialog_image_output_no_instrument");
    CDataOutputSettingsDlg data(model, app.MainFrame());
    data.SetSettings(output);
    SaveDialog(data, model ? "dialog_data_output" : "dialog_data_output_no_instrument");
  }
  CTempSetpointPromptDlg setpoint(-2000, 3500, app.MainFrame());
  setpoint.SetSetpointText("-10");
  SaveDialog(setpoint, "dialog_temperature_setpoint");
}

std::unique_ptr<PHOTOMETER_DATA> Counts(int filter, int n, double level) {
  auto d = std::make_unique<PHOTOMETER_DATA>();
  d->FilterNumber = filter;
  for (int i = 0; i < n; ++i) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 27;
    t.wHour = 3;
    t.wMinute = static_cast<WORD>(i / 60);
    t.wSecond = static_cast<WORD>(i % 60);
    d->Stamps.push_back(t);
    d->Counts.push_back(static_cast<uint32_t>(level * (1.0 + 0.2 * std::sin(i / 7.0))));
  }
  return d;
}

// Without a window manager a maximized window keeps its size: give it the
// screen.
void FillScreen(CMainFrame& frame) {
  frame.setGeometry(frame.screen()->availableGeometry());
}

void Trigger(CCorvaneApp& app, int id) {
  QAction* a = app.MainFrame()->CommandAction(id);
  if (a && a->isEnabled()) {
    a->trigger();
  } else {
    std::fprintf(stderr, "screenshots: command %d is not available\n", id);
    ++g_failures;
  }
}

// The window on the whole screen, connected and running from the ribbon.
void ConnectAndRun(CCorvaneApp& app, e2e::Operator& op) {
  auto frame = [&app] { return app.MainFrame(); };  // copied into the steps
  op.Then({"the main window",
           [&, frame] { return frame() && frame()->isVisible() && frame()->Document(); },
           [&, frame] {
             FillScreen(*frame());
             Trigger(app, view::ID_CONNECT);
           },
           30000});
  op.Then({"the instrument to connect",
           [&, frame] { return frame()->GetConnectionState() == kConnected; },
           [&, frame] { Trigger(app, view::ID_RUN); }, 60000});
}

void Normal(CCorvaneApp& app, e2e::Operator& op, e2e::SampleProgram& program) {
  auto frame = [&app] { return app.MainFrame(); };  // copied into the steps
  ConnectAndRun(app, op);
  op.Then({"a frame in the main display",
           [&, frame] {
             auto* main = frame()->View()->ImageMain();
             return main && main->HasData() && program.SavedFrames() >= 1;
           },
           nullptr, 120000});
  op.After(1500, [&, frame] {
    Save(*frame(), "main_window_image");
    // The overlays on while the schedule runs: the histogram, a selected
    // point with its cross-section, and the error bar.
    Trigger(app, view::IDC_SHOWHISTOGRAM);
    Trigger(app, view::IDC_SHOWSLICEHISTOGRAM);
    CImageDisplayCtrl& display = frame()->View()->ImageMain()->Display();
    const QPoint at(display.width() * 2 / 5, display.height() / 3);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, QPointF(at), display.mapToGlobal(QPointF(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&display, &click);
    }
    frame()->ShowCaptionBar(true);
  });
  op.Then({"the histogram and the profiles",
           [&, frame] {
             CImageDisplayParentCtrl* main = frame()->View()->ImageMain();
             return main->Display().IsPointSelected() &&
                    !main->Display().HistogramOverlay().ShowsPlaceholder() &&
                    !main->RowPane().ShowsPlaceholder();
           },
           nullptr, 30000});
  op.After(1500, [&, frame] {
    Save(*frame(), "main_window_histogram_cross_section");
    Trigger(app, view::IDC_SHOWHISTOGRAM);
    Trigger(app, view::IDC_SHOWSLICEHISTOGRAM);
    frame()->CaptionBar()->hide();
    Trigger(app, view::ID_STOP);
  });
  op.Then({"the schedule to stop",
           [&, frame] { return frame()->Scheduler()->Scheduler().IsIdle(); },
           [&, frame] {
             // The same window as a photometer project shows it.
             CMainFrame* f = frame();
             f->SetDisplayMode(DISPLAY_DATA);
             f->CreateDisplayControls();
             f->UpdateRibbonCategories();
             f->View()->OnPhotometerData(Counts(0, 240, 1200), true);
             for (int i = 1; i < f->View()->ThumbnailCount(); ++i)
               f->View()->OnPhotometerData(Counts(i, 240, 400.0 * i), true);
           },
           60000});
  op.After(1500, [&, frame] {
    Save(*frame(), "main_window_data");
    SaveDialogs(app);
    frame()->SetDisplayMode(DISPLAY_IMAGE);
    frame()->CreateDisplayControls();
    frame()->close();
  });
}

// The Pellor-VF sample from the ribbon: its counts as they arrive from the
// simulated unit, in the data display.
void Photometer(CCorvaneApp& app, e2e::Operator& op, e2e::SampleProgram& program) {
  auto frame = [&app] { return app.MainFrame(); };  // copied into the steps
  ConnectAndRun(app, op);
  op.Then({"counts of the second acquisition in the data display",
           [&, frame] {
             auto* main = frame()->View()->DataMain();
             return main && main->HasData() && program.DataFiles().size() >= 2 &&
                    frame()->View()->LastUpdatedIndex() >= 0;
           },
           nullptr, 120000});
  op.After(4000, [&, frame] {
    Save(*frame(), "main_window_photometer");
    Trigger(app, view::ID_STOP);
  });
  op.Then({"the schedule to stop",
           [&, frame] { return frame()->Scheduler()->Scheduler().IsIdle(); },
           [&, frame] { frame()->close(); }, 60000});
}

void Calibration(CCorvaneApp& app, e2e::Operator& op) {
  auto frame = [&app] { return app.MainFrame(); };  // copied into the steps
  op.Then({"the main window in calibration mode",
           [&, frame] { return frame() && frame()->isVisible() && app.IsCalibrationMode(); },
           [frame] { FillScreen(*frame()); }, 30000});
  op.After(2000, [&, frame] {
    Save(*frame(), "main_window_calibration");
    frame()->close();
  });
}

// Rigwell's light-sensor threshold window while its search steps the
// threshold of a simulated controller under bright light.
int RigwellPictures() {
  testing_support::ScopedEnvironment env;
  sim::ShutterSim shutter(sim::ShutterSim::Version::V3, 7);
  shutter.SetLightControlledShutter(true);
  shutter.SetLightLevel(0x0FF0);
  static int argc = 1;
  static char name[] = "rigwell";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  auto previous = platform::SetPrompt(std::make_shared<CQtPrompt>(&app));
  int code = 0;
  {
    CShutterControllerLightSensorThresholdDlg dlg;
    dlg.PortList()->setCurrentIndex(dlg.PortList()->findText("COM7"));
    dlg.show();
    dlg.Button("run")->click();
    QElapsedTimer waited;
    waited.start();
    while (!dlg.Status()->text().startsWith("Searching for closing point") &&
           waited.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!dlg.Status()->text().startsWith("Searching")) {
      std::fprintf(stderr, "screenshots: the threshold search did not start\n");
      code = 1;
    }
    waited.restart();
    while (waited.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(dlg, "rigwell_threshold_search");
    dlg.Button("cancel")->click();
    waited.restart();
    while (dlg.Core().IsRunning() && waited.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  platform::SetPrompt(previous);
  return code != 0 || g_failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool rigwell = mode == "rigwell";
  if (argc < 2 || argc > 3 || (mode != "" && mode != "calib" && mode != "photometer" && !rigwell)) {
    std::fprintf(stderr, "usage: corvane-screenshots FOLDER [calib|photometer|rigwell]\n");
    return 2;
  }
  // The photometer's counting unit is on an emulated USB bus.
  if (mode == "photometer") tallyport_test::EnsureEmulatedBusPreload(argv);
  g_folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_folder);
  const bool calibration = mode == "calib";
  e2e::XvfbServer x;
  if (!x.Running()) {
    std::fprintf(stderr, "screenshots: %s\n", x.Error().c_str());
    return 1;
  }
  e2e::SetEnv display("DISPLAY", x.Display());
  e2e::SetEnv platform("QT_QPA_PLATFORM", "xcb");
  if (rigwell) return RigwellPictures();
  int code = 0;
  std::string failure;
  {
    e2e::SampleProgram program(calibration,
                               mode == "photometer" ? e2e::Sample::PellorVF : e2e::Sample::Imager);
    // Counts that look like a sky, at once.
    if (auto* unit = program.Instrument().CountingUnit()) unit->SetSkyCounts(2000);
    static char name[] = "corvane";
    static char calib[] = "calib";
    static char* args[] = {name, calib, nullptr};
    int count = calibration ? 2 : 1;
    CCorvaneApp app(count, args);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    if (calibration)
      Calibration(app, op);
    else if (mode == "photometer")
      Photometer(app, op, program);
    else
      Normal(app, op, program);
    op.Start();
    code = app.Run();
    failure = op.Failure();
    theInstrument.Reset();
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "screenshots: %s\n", failure.c_str());
    return 1;
  }
  return code != 0 || g_failures ? 1 : 0;
}
