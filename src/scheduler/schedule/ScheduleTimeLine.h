#pragma once
// What the schedule editor's time line holds, without drawing: the cells,
// which acquisition covers which, the placements and the queue they make.
// The time-line widget draws these cells and forwards the mouse to them.
//
// Synchronized (mode 0): one period of 60 cells, one per second; a
// placement covers as many cells as the acquisition takes seconds and
// repeats at its cadence, wrapping past the last cell. Free run (mode 1):
// numbered positions, one acquisition each, started one after the other.
#include <vector>

#include "scheduler/schedule/ScheduleQueue.h"

class CAcquisitionList;
class CLogFile;
struct ACQUISITION;

enum ScheduleCellOccupancy { CELL_EMPTY = 1, CELL_OCCUPIED = 2 };
enum ScheduleCellDisplay { CELL_NORMAL = 1, CELL_DROP_FITS = 2, CELL_COLLISION = 3 };

struct SCHEDULE_CELL {
  int Occupancy = CELL_EMPTY;
  int Display = CELL_NORMAL;
  int Acquisition = -1;  // index into the acquisition list
  bool Start = false;    // synchronized: first cell of a placement
  int DurationMs = 0;
};

// Milliseconds an acquisition takes on the time line: exposure times count
// for cameras (models 1, 4, 5); for photometers (2, 3) (gates + 1) x g +
// max(1000, 5 g) with g the gate time in whole ms; plus 1000 for both.
// Any other model: 0 with an error line.
int AcquisitionDurationMs(const ACQUISITION& acquisition, int model, CLogFile* log = nullptr);
// The cadences offered for an acquisition of that duration: every divisor
// of 60 from its whole seconds up to 60.
std::vector<int> CadencesForDuration(int durationMs);
// The cells a synchronized placement covers, in order of repetition.
std::vector<int> CoveredCells(int start, int durationMs, int cadence, int cellCount);

class CScheduleTimeLine {
 public:
  static constexpr int kPeriodCells = 60;

  CScheduleTimeLine() { Rebuild(kPeriodCells); }

  // When mode or count differ: the new mode and count empty cells, and
  // true. Every placement is lost then.
  bool SetModeAndCells(int mode, int count);
  int GetMode() const { return m_mode; }
  int GetCellCount() const { return static_cast<int>(m_cells.size()); }
  const SCHEDULE_CELL& Cell(int index) const { return m_cells.at(index); }

  // Synchronized placements.
  bool IsPlacementFree(int start, int durationMs, int cadence) const;
  // Shows whether the drop fits on every covered cell; true when any of
  // them collides. A preview still shown is cleared first.
  bool Preview(int start, int durationMs, int cadence);
  void ClearPreview(int start, int durationMs, int cadence);
  bool IsPreviewCleared() const { return m_previewCleared; }
  // Every cell back to its normal look.
  void ResetDisplay();
  // One cell's look (free run shows the drop on the cell under the mouse).
  void SetCellDisplay(int cell, int display) {
    if (cell >= 0 && cell < GetCellCount()) m_cells[cell].Display = display;
  }
  // The drop on release: placed when free, else the preview is cleared
  // and false.
  bool Drop(int start, int durationMs, int cadence, int acquisition);
  // Occupies the covered cells whatever they hold (the editor loading a
  // queue it wrote itself).
  void Place(int start, int durationMs, int cadence, int acquisition);

  // Free run: a drop into an empty cell; false for an occupied one.
  bool DropFreeRun(int position, int acquisition, int durationMs);
  void PlaceFreeRunItem(int position, int acquisition, int durationMs);

  // Empties every cell of the acquisition, repetitions included.
  void RemoveAcquisition(int acquisition);

  // The queue the cells describe: synchronized, one item per placement
  // start in second order; free run, one per occupied position, -1 each.
  CScheduleQueue BuildQueue(const CAcquisitionList& list) const;

  // Sets the time line up for a queue of the project, as the editor opens:
  // synchronized with 60 cells and one placement per item at its second
  // (cadence 60); free run with max(acquisitions, items) cells, item i in
  // cell i. Items whose label is not in the list are left out with an
  // error line. Returns the indices of the acquisitions placed.
  std::vector<int> LoadQueue(const CScheduleQueue& queue, int mode, const CAcquisitionList& list,
                             int model, CLogFile* log = nullptr);

 private:
  void Rebuild(int count);
  void SetDisplay(const std::vector<int>& cells, bool collisionsShown);

  int m_mode = 1;
  bool m_previewCleared = true;
  std::vector<int> m_previewCells;
  std::vector<SCHEDULE_CELL> m_cells;
};
