#pragma once
// Where the view puts its displays and panels, as plain functions of the
// client size and the number of filters, and the decisions of the status
// panels (gauge places, list width and colour, the texts).
#include <array>
#include <cstdint>
#include <string>

namespace view {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
  int Right() const { return x + w; }
};

constexpr int kMinWidth = 975;
constexpr int kMinHeight = 750;
constexpr int kMaxThumbnails = 8;

struct ViewLayout {
  int W = 0, H = 0;  // the drawing area
  int S = 0;         // side of the main display
  int t = 0;         // side of a thumbnail
  int g = 0;         // gap before and between the columns
  int R = 0;         // content width
  int M = 0;         // left margin
  int n = 0;
  // The display frames (the display plus room for the frame and caption).
  Rect main;
  std::array<Rect, kMaxThumbnails> thumbnails{};
  Rect logo, status, time, site, sunMoon, temperatures;
};

// The layout for a client of clientW x clientH and n thumbnails (0 to 8).
// The thumbnail columns are kept inside the drawing area.
ViewLayout LayoutView(int clientW, int clientH, int n);

// The two thermometers of the temperatures panel at x (panel width w).
struct GaugePlaces {
  bool camera = false, wheel = false;
  int cameraX = 0, wheelX = 0;  // relative to the panel
};
GaugePlaces PlaceGauges(int w, bool camera, bool wheel);

// The status list: L = min(width - 40, 650) wide, at (x + 20, y + 40).
Rect StatusListRect(const Rect& panel);
// The list's colour for a system state (ARGB): stopped, running, standby.
uint32_t StatusColour(int systemState);
// ARGB to a COLORREF (red and blue swapped, alpha dropped).
uint32_t ToColorRef(uint32_t argb);

// The panel texts.
std::string TimeText(int year, int month, int day, int hour, int minute, int second);
std::string SunMoonText(double sun, double moon, double phase);
std::string SiteText(const std::string& siteId, double latitude, double longitude, double elevation,
                     double pressure, double temperature);
// "Voltage: %.3f V" / "Current: %.3f A", or "---" when not available.
std::string VoltageText(bool rigConnected, double volts);
std::string CurrentText(bool rigConnected, double amps);
std::string AmmeterText(bool rigConnected, bool rigReady, double current, double radiance);
// The attenuator line; `moving` tells the caller to draw "MOVING".
std::string AttenuatorText(bool initialised, bool busy, int position, bool* moving);

// What the selected index becomes after the displays are rebuilt for n
// thumbnails: kept while it names one, else none.
int SelectedAfterRebuild(int selected, int n);

}  // namespace view
