// How the ribbon's buttons look: a hovered button stays dark with its light
// text, as an unhovered one, so the operator can still read it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "KitTestSupport.h"
#include "ui/ribbon/RibbonBar.h"

namespace {

// The luminance (0 to 255) of the button's ground, its commonest colour,
// inside a margin that leaves its frame out.
int GroundLuminance(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 3; y < image.height() - 3; ++y)
    for (int x = 3; x < image.width() - 3; ++x) ++counts[image.pixel(x, y)];
  auto most = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return qGray(most->first);
}

}  // namespace

TEST(RibbonLook, AHoveredButtonKeepsItsTextReadable) {
  CRibbonBar ribbon(CRibbonBar::LoadResource());
  ribbon.resize(1000, 140);
  ribbon.show();
  QApplication::processEvents();
  std::vector<QToolButton*> buttons;
  for (auto* b : ribbon.findChildren<QToolButton*>())
    if (b->isVisible() && b->toolButtonStyle() == Qt::ToolButtonTextOnly && !b->text().isEmpty() &&
        b->objectName() != "appButton")
      buttons.push_back(b);
  ASSERT_FALSE(buttons.empty());
  QToolButton* button = buttons.front();
  const int plain = GroundLuminance(kit_test::Render(*button, Qt::black));
  button->setAttribute(Qt::WA_UnderMouse, true);
  button->update();
  const QImage hovered = kit_test::Render(*button, Qt::black);
  kit_test::SaveScreenshot(hovered, "ribbon-button-hovered");
  const int lit = GroundLuminance(hovered);
  // Light text (#f0f0f0) needs a dark ground; the bare style paints a pale one.
  EXPECT_LT(lit, 128) << "the hovered button of \"" << button->text().toStdString()
                      << "\" is pale: ground luminance " << lit << " (unhovered " << plain << ")";
  EXPECT_GT(lit, plain) << "the hover is still shown";
}
