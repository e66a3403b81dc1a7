#include "ui/view/ViewLayout.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>

#include "appbase/util/NumberText.h"

namespace view {

namespace {
// The panels show numbers as the user writes them.
std::string UserForm(const char* text) {
  return number_text::ToUserForm(text, QLocale().decimalPoint().toStdString());
}

int GapFor(int t) {
  return t < 100 ? 125 - t : 25;
}
}  // namespace

ViewLayout LayoutView(int clientW, int clientH, int n) {
  ViewLayout l;
  n = std::clamp(n, 0, kMaxThumbnails);
  l.n = n;
  l.W = std::max(clientW, kMinWidth);
  l.H = std::max(clientH, kMinHeight);
  const int W = l.W;
  int S = std::max(l.H - 250, 400);
  int t = 0, g = 25;
  switch (n) {
    case 0:
      S = (W - 290 < S + 25) ? W - 299 : S + 16;
      break;
    case 1:
    case 2:
      if (W - 315 < (S - 50) / 2 + 25 + S) S = (2 * W - 630) / 3;
      t = S / 2 - 25;
      break;
    case 3:
      if (W - 315 < (S - 100) / 3 + 25 + S) S = 3 * (W - 307) / 4;
      t = S / 3 - 33;
      break;
    case 4:
      if (W - 315 < (S - 150) / 3 + 25 + S) S = 3 * (W - 290) / 4;
      break;
    case 5:
    case 6:
      if (W - 315 < (2 * S - 200) / 3 + 50 + S) S = 3 * (W - 298) / 5;
      t = S / 3 - 33;
      break;
    default:
      if (W - 315 < (S - 150) / 2 + 50 + S) S = (2 * W - 580) / 3;
      break;
  }
  S = std::max(S, 400);
  if (n == 4 || n >= 7) {
    t = (S - 150) / 4;
    g = GapFor(t);
  }
  l.S = S;
  l.t = t;
  l.g = g;

  int mainX = 282;
  auto columns = [&](int x0, int& c1, int& c2) {
    c1 = x0 + S + g;
    c2 = c1 + t + g;
  };
  int c1 = 0, c2 = 0;
  columns(mainX, c1, c2);
  const int rightmost = n == 0 ? mainX + S : (n <= 4 ? c1 + t : c2 + t);
  if (rightmost > W - 25) {
    mainX = 290;
    columns(mainX, c1, c2);
  }
  l.main = {mainX, 167, S, S};
  for (int i = 0; i < n; ++i) {
    const bool twoColumns = n >= 5;
    const int column = twoColumns ? i % 2 : 0;
    const int row = twoColumns ? i / 2 : i;
    l.thumbnails[i] = {column ? c2 : c1, 167 + row * (t + 50), t, t};
  }
  if (n == 0)
    l.R = S + 265;
  else if (n == 1)
    l.R = l.thumbnails[0].x + t - 25;
  else
    l.R = l.thumbnails[1].x + t - 25;
  l.M = (W - l.R) / 2;
  auto frame = [&](Rect r) { return Rect{r.x + l.M - 25, r.y, r.w + 16, r.h + 50}; };
  l.main = frame(l.main);
  int right = l.main.Right();
  for (int i = 0; i < n; ++i) {
    l.thumbnails[i] = frame(l.thumbnails[i]);
    right = std::max(right, l.thumbnails[i].Right());
  }
  // With seven or eight filters in a narrow area the right column would
  // reach past the drawing area, where it cannot be scrolled to: move the
  // thumbnails in, never onto the main display.
  if (n > 0 && right > W) {
    const int room = l.thumbnails[0].x - l.main.Right() - 2;
    const int shift = std::min(right - W, std::max(room, 0));
    for (int i = 0; i < n; ++i) l.thumbnails[i].x -= shift;
  }
  const int M = l.M;
  l.logo = {M, 25, 240, 125};
  l.status = {M + 265, 25, l.R - 265, 125};
  l.time = {M, 175, 240, 65};
  l.site = {M, 265, 240, 135};
  l.sunMoon = {M, 425, 240, 90};
  l.temperatures = {M, 540, 240, 200};
  return l;
}

GaugePlaces PlaceGauges(int w, bool camera, bool wheel) {
  GaugePlaces p{camera, wheel, 0, 0};
  if (camera && wheel) {
    p.cameraX = (w - 180) / 3;
    p.wheelX = (w + (w - 180) / 3) / 2;
  } else if (camera) {
    p.cameraX = (w - 90) / 2;
  } else if (wheel) {
    p.wheelX = (w - 90) / 2;
  }
  return p;
}

Rect StatusListRect(const Rect& panel) {
  // The whole panel: a 650-pixel list cut off the reasons it gives
  // ("Error: 1 frame not saved (Not a d...").
  return {panel.x + 20, panel.y + 40, std::max(panel.w - 40, 0), panel.h - 60};
}

uint32_t StatusColour(int state) {
  switch (state) {
    case 1:
      return 0xFFCD5C5C;
    case 2:
      return 0xFF00FF7F;
    case 3:
      return 0xFFDAA520;
    default:
      return 0xFF000000;
  }
}

uint32_t ToColorRef(uint32_t argb) {
  const uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  return r | (g << 8) | (b << 16);
}

std::string TimeText(int year, int month, int day, int hour, int minute, int second) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%02d %s %04d %02d:%02d:%02d", day, kMonths[month - 1], year,
                hour, minute, second);
  return text;
}

std::string SunMoonText(double sun, double moon, double phase) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Sun Elevation: %.1f\u00b0\nMoon Elevation: %.1f\u00b0\nMoon Phase: %.1f%%", sun,
                moon, phase);
  return UserForm(text);
}

std::string SiteText(const std::string& siteId, double latitude, double longitude, double elevation,
                     double pressure, double temperature) {
  char text[320];
  // The site's own name is shown as typed.
  std::snprintf(text, sizeof text,
                "\nLatitude: %.3f\u00b0\nLongitude: %.3f\u00b0\nElevation: %.0f ft\n"
                "Pressure: %.0f mb\nTemperature: %.1f \u00b0C",
                latitude, longitude, elevation, pressure, temperature);
  return "Site ID: " + siteId + UserForm(text);
}

namespace {
std::string Reading(const char* label, const char* unit, bool shown, double value) {
  char text[64];
  if (shown)
    std::snprintf(text, sizeof text, "%s: %.3f %s", label, std::max(value, 0.0), unit);
  else
    std::snprintf(text, sizeof text, "%s: --- %s", label, unit);
  return UserForm(text);
}
}  // namespace

std::string VoltageText(bool rigConnected, double volts) {
  return Reading("Voltage", "V", rigConnected && volts > -1, volts);
}

std::string CurrentText(bool rigConnected, double amps) {
  return Reading("Current", "A", rigConnected && amps > -1, amps);
}

std::string AmmeterText(bool rigConnected, bool rigReady, double current, double radiance) {
  char text[200];
  if (rigConnected && current > 0 && rigReady)
    std::snprintf(text, sizeof text,
                  "Ammeter: %.3e Amps\n\nRadiance: %.3e \n                             "
                  "\u03bcW/cm\u00b2-sr-nm",
                  current, radiance);
  else
    std::snprintf(text, sizeof text, "Ammeter: --- Amps\n\nRadiance: --- \u03bcW/cm\u00b2-sr-nm");
  return UserForm(text);
}

std::string AttenuatorText(bool initialised, bool busy, int position, bool* moving) {
  if (moving) *moving = false;
  if (!initialised || position < 0) return "\n\nVA Position: --- counts";
  if (busy) {
    if (moving) *moving = true;
    return "\n\nVA Position: ";
  }
  return "\n\nVA Position: " + std::to_string(position) + " counts";
}

int SelectedAfterRebuild(int selected, int n) {
  return selected >= 0 && selected < n ? selected : -1;
}

}  // namespace view
