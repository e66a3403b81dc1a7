// The view's layout and status-panel decisions, without a display.
#include "ui/view/ViewLayout.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

using namespace view;

TEST(ViewLayout, ExamplesAtFixedClientSizes) {
  // The client size and filter count go in; the other columns are the expected results in whole
  // pixels.
  struct Row {
    int w, h, n;
    int S, t, g, R, M;
    int mainX;  // the main display frame's x after centring
  };
  // The last two rows expect the same numbers, because 800 x 600 is laid out as 975 x 750. A
  // window smaller than that gets a larger drawing area, not a squeezed one.
  for (const Row& r : {
           Row{1600, 900, 0, 666, 0, 25, 931, 334, 591},
           Row{1600, 900, 8, 650, 125, 25, 1207, 196, 453},
           Row{975, 750, 4, 500, 87, 38, 882, 46, 303},
           Row{800, 600, 4, 500, 87, 38, 882, 46, 303},  // the area never shrinks below 975 x 750
       }) {
    // The messages below repeat the size and count, as all rows fail on the same lines.
    ViewLayout l = LayoutView(r.w, r.h, r.n);
    EXPECT_EQ(l.S, r.S) << r.w << "x" << r.h << " n=" << r.n;
    EXPECT_EQ(l.t, r.t) << r.w << "x" << r.h << " n=" << r.n;
    EXPECT_EQ(l.g, r.g) << r.w << "x" << r.h << " n=" << r.n;
    EXPECT_EQ(l.R, r.R) << r.w << "x" << r.h << " n=" << r.n;
    EXPECT_EQ(l.M, r.M) << r.w << "x" << r.h << " n=" << r.n;
    EXPECT_EQ(l.main.x, r.mainX) << r.w << "x" << r.h << " n=" << r.n;
  }
  ViewLayout none = LayoutView(1600, 900, 0);
  // The status panel lines up with the picture inside the main frame: it starts 8 pixels further
  // right (599 against 591) and is 16 narrower (666 against 682).
  EXPECT_EQ(none.main, (Rect{591, 167, 682, 716}));
  EXPECT_EQ(none.status, (Rect{599, 25, 666, 125}));
  EXPECT_EQ(none.logo, (Rect{334, 25, 240, 125}));
  // The temperatures share the logo's left edge and width, so the two form one column.
  EXPECT_EQ(none.temperatures, (Rect{334, 540, 240, 200}));
  ViewLayout eight = LayoutView(1600, 900, 8);
  // Columns at 957 and 1107 before centring; rows t + 50 apart.
  EXPECT_EQ(eight.thumbnails[0], (Rect{957 + 196 - 25, 167, 141, 175}));
  // The columns are 150 apart and a thumbnail is 141 wide, which leaves 9 pixels between them.
  // Both have y 167, so numbering runs across a row before it goes down.
  EXPECT_EQ(eight.thumbnails[1], (Rect{1107 + 196 - 25, 167, 141, 175}));
  // Index 7 is the second thumbnail of the fourth row, hence three steps of 125 + 50.
  EXPECT_EQ(eight.thumbnails[7].y, 167 + 3 * 175);
  ViewLayout four = LayoutView(975, 750, 4);
  // Four filters make a single column, so index 3 is already in the fourth row, at 167 + 3 * 137 =
  // 578.
  EXPECT_EQ(four.thumbnails[0].x, 820 + 46 - 25);
  EXPECT_EQ(four.thumbnails[3].y, 167 + 3 * (87 + 50));
}

// Every filter count, in both small and large areas: thumbnails inside the
// drawing area, clear of the main display and of each other.
TEST(ViewLayout, ThumbnailsStayInsideTheAreaForEveryCount) {
  for (int n = 0; n <= 8; ++n) {
    // The widths include one below the minimum and several just above it, where space is tightest.
    for (int w : {800, 975, 1000, 1024, 1050, 1280, 1600, 1920, 2560}) {
      for (int h : {600, 750, 900, 1200}) {
        ViewLayout l = LayoutView(w, h, n);
        EXPECT_GE(l.S, 400);
        EXPECT_GE(l.main.x, l.logo.Right()) << w << "x" << h << " n=" << n;
        for (int i = 0; i < n; ++i) {
          const Rect& t = l.thumbnails[i];
          // The limit is the layout's own width, not w: for a window 800 wide the drawing area is
          // wider than the window. Touching the edge is allowed.
          EXPECT_LE(t.Right(), l.W) << w << "x" << h << " n=" << n << " thumbnail " << i;
          EXPECT_GT(t.x, l.main.Right()) << w << "x" << h << " n=" << n << " thumbnail " << i;
          // Comparing only with earlier thumbnails covers each pair once.
          for (int j = 0; j < i; ++j) {
            const Rect& o = l.thumbnails[j];
            // Two rectangles are apart when one lies wholly to the left, right, above or below the
            // other. Shared edges count as apart.
            const bool apart =
                t.x >= o.Right() || o.x >= t.Right() || t.y >= o.y + o.h || o.y >= t.y + t.h;
            EXPECT_TRUE(apart) << w << "x" << h << " n=" << n << " " << i << "/" << j;
          }
        }
      }
    }
  }
}

TEST(ViewLayout, SevenAndEightFiltersInTheNarrowestArea) {
  // Seven and eight filters fill the same number of rows in two columns, so the expected numbers
  // are equal.
  for (int n : {7, 8}) {
    ViewLayout l = LayoutView(975, 750, n);
    EXPECT_EQ(l.S, 456);
    EXPECT_EQ(l.t, 76);
    EXPECT_EQ(l.g, 49);
    EXPECT_EQ(l.M, 2);
    EXPECT_EQ(l.thumbnails[1].Right(), 975) << "clamped inside the drawing area";
  }
}

TEST(StatusPanels, GaugePlacesAndList) {
  GaugePlaces both = PlaceGauges(240, true, true);
  // With both gauges the places are 20 and 130. A gauge that is alone moves to 75, whichever of
  // the two it is, so it does not keep its place from the pair.
  EXPECT_EQ(both.cameraX, 20);
  EXPECT_EQ(both.wheelX, 130);
  EXPECT_EQ(PlaceGauges(240, false, true).wheelX, 75);
  EXPECT_EQ(PlaceGauges(240, true, false).cameraX, 75);
  GaugePlaces none = PlaceGauges(240, false, false);
  EXPECT_FALSE(none.camera || none.wheel);
  // The list uses the panel's width, beyond 650 pixels too.
  EXPECT_EQ(StatusListRect({100, 25, 700, 125}), (Rect{120, 65, 660, 65}));
  // The list is 40 pixels narrower than its panel: 1100 gives 1060 and 500 gives 460.
  EXPECT_EQ(StatusListRect({100, 25, 1100, 125}).w, 1060);
  EXPECT_EQ(StatusListRect({100, 25, 500, 125}).w, 460);
  EXPECT_EQ(StatusColour(1), 0xFFCD5C5Cu);
  EXPECT_EQ(StatusColour(2), 0xFF00FF7Fu);
  EXPECT_EQ(StatusColour(3), 0xFFDAA520u);
  // A status without a colour of its own is drawn in opaque black.
  EXPECT_EQ(StatusColour(9), 0xFF000000u);
  // The alpha byte is dropped and red and blue change places, since a COLORREF keeps red in the
  // lowest byte: CD moves from the front to the end.
  EXPECT_EQ(ToColorRef(0xFFCD5C5C), 0x5C5CCDu);
}

TEST(StatusPanels, Texts) {
  EXPECT_EQ(TimeText(2026, 12, 7, 1, 2, 3), "07 Dec 2026 01:02:03");
  // Months count from 1 to 12; one outside that range gives an empty text.
  EXPECT_EQ(TimeText(2026, 13, 7, 1, 2, 3), "");
  EXPECT_EQ(SunMoonText(-12.34, 5.0, 48.25),
            "Sun Elevation: -12.3\u00b0\nMoon Elevation: 5.0\u00b0\nMoon Phase: 48.2%");
  EXPECT_EQ(SiteText("KTN", 67.8561, 20.4103, 1345.6, 1013.2, -21.35),
            "Site ID: KTN\nLatitude: 67.856\u00b0\nLongitude: 20.410\u00b0\nElevation: 1346 ft\n"
            "Pressure: 1013 mb\nTemperature: -21.4 \u00b0C");
  // Before the first reading and with a reading just below zero.
  EXPECT_EQ(VoltageText(true, -999.99), "Voltage: --- V");
  EXPECT_EQ(CurrentText(true, -999.99), "Current: --- A");
  // A small negative reading is shown as zero, while the value used before the first reading gives
  // dashes. The two must be told apart before negatives are raised to zero.
  EXPECT_EQ(VoltageText(true, -0.2), "Voltage: 0.000 V");
  EXPECT_EQ(VoltageText(false, 12.5), "Voltage: --- V") << "rig not connected";
  EXPECT_EQ(CurrentText(true, 2.25), "Current: 2.250 A");
  EXPECT_EQ(AmmeterText(true, true, 1.5e-6, 2.25e-3),
            "Ammeter: 1.500e-06 Amps\n\nRadiance: 2.250e-03 \n                             "
            "\u03bcW/cm\u00b2-sr-nm");
  EXPECT_EQ(AmmeterText(true, false, 1.5e-6, 2.25e-3),
            "Ammeter: --- Amps\n\nRadiance: --- \u03bcW/cm\u00b2-sr-nm");
  // Starts as true so that the next check proves the call writes false and does not just leave the
  // flag alone.
  bool moving = true;
  EXPECT_EQ(AttenuatorText(false, false, 100, &moving), "\n\nVA Position: --- counts");
  EXPECT_FALSE(moving);
  EXPECT_EQ(AttenuatorText(true, false, -1, &moving), "\n\nVA Position: --- counts");
  EXPECT_EQ(AttenuatorText(true, false, 1234, &moving), "\n\nVA Position: 1234 counts");
  // While the attenuator moves the text stops after the label, and the flag tells the caller that
  // there is no count to show.
  EXPECT_EQ(AttenuatorText(true, true, 1234, &moving), "\n\nVA Position: ");
  EXPECT_TRUE(moving);
}

// The panels write numbers as the user does: Site Setup shows "52,000" to a
// German user, so the panel beside it does too; the site's name stays as
// typed.
TEST(StatusPanels, NumbersInTheUsersForm) {
  // Sets the default locale for the whole process and puts the C locale back when the test ends,
  // also on an early return. Without that, later tests that expect a decimal point would fail.
  struct DefaultLocale {
    explicit DefaultLocale(const QLocale& l) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
  } german(QLocale(QLocale::German, QLocale::Germany));
  // The dot in the name must survive, so a decimal point cannot simply be replaced in the finished
  // text. The elevation stays 1346, without the German thousands separator.
  EXPECT_EQ(SiteText("KTN.2", 52.0, -5.5, 1345.6, 1013.2, -21.35),
            "Site ID: KTN.2\nLatitude: 52,000\u00b0\nLongitude: -5,500\u00b0\nElevation: 1346 ft\n"
            "Pressure: 1013 mb\nTemperature: -21,4 \u00b0C");
  EXPECT_EQ(SunMoonText(-12.34, 5.0, 48.25),
            "Sun Elevation: -12,3\u00b0\nMoon Elevation: 5,0\u00b0\nMoon Phase: 48,2%");
  EXPECT_EQ(VoltageText(true, 12.5), "Voltage: 12,500 V");
  EXPECT_EQ(AmmeterText(true, true, 1.5e-6, 2.25e-3),
            "Ammeter: 1,500e-06 Amps\n\nRadiance: 2,250e-03 \n                             "
            "\u03bcW/cm\u00b2-sr-nm");
}

TEST(ViewSelection, RebuildKeepsOnlyAThumbnailThatStillExists) {
  // -1 means no selection. A kept index must be below the new count, so 5 of 4 is dropped, and so
  // is 0 of 0.
  EXPECT_EQ(SelectedAfterRebuild(-1, 4), -1);
  EXPECT_EQ(SelectedAfterRebuild(2, 4), 2);
  EXPECT_EQ(SelectedAfterRebuild(5, 4), -1);
  EXPECT_EQ(SelectedAfterRebuild(0, 0), -1);
}

}  // namespace
