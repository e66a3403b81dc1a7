// The busy wheel, the coloured static and the image thumbnail on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "KitTestSupport.h"
#include "cameras/base/CameraTypes.h"
#include "support/TestSupport.h"
#include "ui/controls/FurtherControls.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using kit_test::Render;

TEST(BusyWheel, StartTickAndStop) {
  CCircularProgressCtrl wheel;
  wheel.resize(60, 90);
  wheel.show();
  wheel.Start();
  EXPECT_TRUE(wheel.IsRunning());
  EXPECT_EQ(wheel.SpokeAlphas().front(), 255);
  EXPECT_EQ(wheel.SpokeAlphas().back(), 35);
  kit_test::SaveScreenshot(Render(wheel, QColor(50, 50, 50)), "busy-wheel");
  wheel.OnTimer();
  EXPECT_EQ(wheel.SpokeAlphas().front(), 235);
  EXPECT_EQ(wheel.SpokeAlphas().back(), 15);
  EXPECT_EQ(wheel.Angle(), 330);
  wheel.Start();  // starts over
  EXPECT_EQ(wheel.HeadAlpha(), 255);
  EXPECT_EQ(wheel.Angle(), 0);
  // The brightest spoke (pointing right) is lighter than the faintest.
  QImage image = Render(wheel, Qt::black);
  const auto& spokes = wheel.Layout().spokes;
  QColor head = image.pixelColor(int((spokes[0].x1 + spokes[0].x2) / 2), int(spokes[0].y1));
  QColor tail = image.pixelColor(int((spokes[11].x1 + spokes[11].x2) / 2),
                                 int((spokes[11].y1 + spokes[11].y2) / 2));
  EXPECT_GT(head.red(), tail.red() + 60);
  wheel.Stop();
  EXPECT_FALSE(wheel.IsRunning());
}

TEST(CustomStatic, OwnColoursWithoutAlpha) {
  CCustomStaticCtrl label;
  label.setText("WWWWWW");
  label.resize(120, 30);
  label.SetBackgroundColor(0x80203040);  // the alpha is dropped
  label.SetTextColor(0xffffff00);
  label.show();
  QImage image = Render(label);
  EXPECT_EQ(image.pixelColor(118, 28), QColor(0x20, 0x30, 0x40));
  bool yellow = false;
  for (int y = 0; y < 30 && !yellow; ++y)
    for (int x = 0; x < 120 && !yellow; ++x) {
      QColor c = image.pixelColor(x, y);
      yellow = c.red() > 200 && c.green() > 200 && c.blue() < 80;
    }
  EXPECT_TRUE(yellow);
}

// 400 x 300, 16 bits: the top quarter (display rows) bright, a gradient
// along x elsewhere.
BitmapPtr SkyFrame() {
  BitmapPtr b(FreeImage_AllocateT(FIT_UINT16, 400, 300, 16));
  for (int y = 0; y < 300; ++y) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b.get(), 300 - y - 1));
    for (int x = 0; x < 400; ++x) line[x] = static_cast<uint16_t>(y < 75 ? 60000 : 100 * x);
  }
  return b;
}

void Release(QWidget& w, QPoint at) {
  kit_test::SendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

TEST(ImageThumb, PictureTheRightWayUpAndThePointReadFromItsRow) {
  testing_support::RecordingMessageTarget parent;
  CImageThumbCtrl thumb(2);
  thumb.SetClickTarget(&parent);
  thumb.SetBitDepthSource([] { return 12; });
  thumb.SetLabelSource([](int) { return std::string("OI"); });
  thumb.resize(216, 240);
  BitmapPtr sky = SkyFrame();
  thumb.SetImage(sky.get());
  thumb.SetMainDisplay(TRUE);
  thumb.show();
  QImage image = Render(thumb, QColor(30, 30, 30));
  kit_test::SaveScreenshot(image, "image-thumb");
  EXPECT_TRUE(thumb.HasThumbnail());
  // The bright rows are the top of the picture, not the bottom.
  EXPECT_GT(image.pixelColor(30, 20).red(), 200);
  EXPECT_LT(image.pixelColor(30, 140).red(), 60);

  Release(thumb, QPoint(108, 108));  // selects
  EXPECT_TRUE(thumb.IsSelected());
  EXPECT_EQ(thumb.ShownPoint(), std::nullopt);
  Release(thumb, QPoint(108, 108));  // shows the point
  ASSERT_TRUE(thumb.ShownPoint().has_value());
  EXPECT_EQ(*thumb.ShownPoint(), (kit::ImagePoint{200, 200}));
  EXPECT_EQ(thumb.ValueText(), "20000 / 4095");
  Release(thumb, QPoint(20, 12));
  EXPECT_EQ(thumb.ValueText(), "60000 / 4095") << "the top rows are the bright ones";
  // Below the picture (the square is taller than the image) the point
  // stays on its last row.
  Release(thumb, QPoint(100, 207));
  EXPECT_EQ(*thumb.ShownPoint(), (kit::ImagePoint{184, 299}));
  EXPECT_EQ(thumb.ValueText(), "18400 / 4095");
  kit_test::SaveScreenshot(Render(thumb, QColor(30, 30, 30)), "image-thumb-point");

  auto messages = parent.Take();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].id, platform::WM_DISPLAY_CLICKED);
  EXPECT_EQ(messages[0].wParam, 10u) << "the main display reports 10";
  auto* copy = platform::PayloadAs<BitmapPtr>(messages[0].payload.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->get(), thumb.GetImage()) << "a copy the message owns";
  EXPECT_EQ(FreeImage_GetWidth(copy->get()), 400u);

  // Outside clears the point and the selection.
  Release(thumb, QPoint(212, 230));
  EXPECT_FALSE(thumb.IsSelected());
  EXPECT_EQ(thumb.ShownPoint(), std::nullopt);
}

TEST(ImageThumb, SettingsRebuildTheThumbnailAndSaveKnowsItsFormats) {
  testing_support::TempDir dir;
  CImageThumbCtrl thumb;
  thumb.resize(216, 240);
  BitmapPtr sky = SkyFrame();
  thumb.SetImage(sky.get());
  thumb.SetImage(nullptr);  // ignored
  EXPECT_NE(thumb.GetImage(), nullptr);
  thumb.show();
  Render(thumb);
  EXPECT_TRUE(thumb.HasThumbnail());
  thumb.SetGamma(0);
  EXPECT_DOUBLE_EQ(thumb.GetGamma(), 0.05);
  EXPECT_FALSE(thumb.HasThumbnail()) << "rebuilt by the next paint";
  thumb.SetBrightness(250);
  EXPECT_EQ(thumb.GetBrightness(), 100);
  thumb.SetGamma(1.0);
  thumb.SetBrightness(0);
  thumb.SetEqualize(TRUE);
  Render(thumb);
  EXPECT_TRUE(thumb.HasThumbnail());

  EXPECT_FALSE(thumb.SaveThumbnailTo((dir / "sky.jpg").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "sky.jpg"));
  ASSERT_TRUE(thumb.SaveThumbnailTo((dir / "sky.png").string()));
  ASSERT_TRUE(thumb.SaveThumbnailTo((dir / "sky.tif").string()));
  BitmapPtr png(FreeImage_Load(FIF_PNG, (dir / "sky.png").c_str(), 0));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(png.get()), 400u);
  EXPECT_EQ(FreeImage_GetHeight(png.get()), 300u);
  BitmapPtr tiff(FreeImage_Load(FIF_TIFF, (dir / "sky.tif").c_str(), 0));
  EXPECT_NE(tiff, nullptr);

  // The chooser's answer is used; no answer saves nothing.
  thumb.SetFileChooser([&] { return QString::fromStdString((dir / "chosen.png").string()); });
  EXPECT_TRUE(thumb.SaveThumbnail());
  EXPECT_TRUE(std::filesystem::exists(dir / "chosen.png"));
  thumb.SetFileChooser([] { return QString(); });
  EXPECT_FALSE(thumb.SaveThumbnail());

  thumb.SetProgress(40, TRUE);
  EXPECT_FALSE(thumb.ProgressStrip().isHidden());
  kit_test::SaveScreenshot(Render(thumb, QColor(30, 30, 30)), "image-thumb-progress");
}

}  // namespace
