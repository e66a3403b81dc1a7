#pragma once
// What the Atik settings page shows for a record on a camera: the spin
// ranges and positions, with the record's unset region values filled in.
#include "cameras/atik/ArtemisCam.h"

struct ATIK_PAGE_VIEW {
  int setpointMin = 0, setpointMax = 0, setpoint = 0;
  int xMax = 0, yMax = 0, wMax = 0, hMax = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// `settings` takes the filled-in region (-1 offsets become 0, -1 sizes the
// full sensor).
ATIK_PAGE_VIEW LoadAtikPage(_ATIK_SETTINGS& settings, double minSetpoint, double maxSetpoint,
                            int width, int height);
