/*
 * Places acquisitions on a row of cells, each one second of a repeating minute in synchronized
 * mode or one queue position in free run. LoadQueue fills the cells from a queue and BuildQueue
 * reads them back. Drop and DropFreeRun refuse occupied cells, while Place and PlaceFreeRunItem
 * overwrite them. Previews change the display colours and leave occupancy alone.
 */
#include "scheduler/schedule/ScheduleTimeLine.h"

#include <algorithm>

#include "appbase/log/LogFile.h"
#include "photometry/GateTimes.h"
#include "scheduler/acquisitions/AcquisitionList.h"

int AcquisitionDurationMs(const ACQUISITION& a, int model, CLogFile* log) {
  int d = 0;
  if (IsImagerModel(model)) {
    d = a.Exposure * a.NumExposures;
  } else if (IsPhotometerModel(model)) {
    int g = static_cast<int>(GateMicrosecondsFromIndex(a.GateTime) / 1000);
    // With 9 gates of 100 ms this is 10 x 100 + 1000 = 2000, and the final 1000 makes 3000 ms.
    // Above 200 ms a gate, 5 x g takes over from the 1000 minimum.
    d = (static_cast<int>(a.NumGates) + 1) * g + std::max(1000, 5 * g);
  } else {
    if (log)
      log->LogError(
          "CScheduleDlg::GetAcquisitionBeingPlacedExposure() No case for current instrument "
          "model.");
    return 0;
  }
  return d + 1000;
}

std::vector<int> CadencesForDuration(int durationMs) {
  std::vector<int> cadences;
  int seconds = std::max(0, durationMs / 1000);
  // Offers divisors of 60 so that the pattern repeats evenly each minute: 3000 ms gives 3, 4, 5,
  // 6, 10, 12, 15, 20, 30 and 60. From 61000 ms on the list is empty.
  for (int c = std::max(1, seconds); c <= 60; ++c)
    if (60 % c == 0) cadences.push_back(c);
  return cadences;
}

std::vector<int> CoveredCells(int start, int durationMs, int cadence, int cellCount) {
  std::vector<int> cells;
  if (cellCount <= 0) return cells;
  if (cadence <= 0) cadence = cellCount;
  // Rounds to the nearest second, so a duration under 500 ms covers no cell. With 60 cells, start
  // 58, 3000 ms and cadence 30 the result is 58, 59, 0, 28, 29, 30.
  int width = static_cast<int>(durationMs / 1000.0 + 0.5);
  for (int i = 0; i < cellCount / cadence; ++i)
    for (int j = 0; j < width; ++j)
      cells.push_back(((start + i * cadence + j) % cellCount + cellCount) % cellCount);
  return cells;
}

void CScheduleTimeLine::Rebuild(int count) {
  m_cells.assign(std::max(0, count), SCHEDULE_CELL{});
  // The remembered preview indices belong to the old cells and could lie outside the new ones.
  m_previewCleared = true;
  m_previewCells.clear();
}

bool CScheduleTimeLine::SetModeAndCells(int mode, int count) {
  // An unchanged mode and count keep the cells, so LoadQueue counts on a time line without
  // placements, as Init hands it over.
  if (mode == m_mode && count == GetCellCount()) return false;
  m_mode = mode;
  Rebuild(count);
  return true;
}

bool CScheduleTimeLine::IsPlacementFree(int start, int durationMs, int cadence) const {
  for (int c : CoveredCells(start, durationMs, cadence, GetCellCount()))
    if (m_cells[c].Occupancy == CELL_OCCUPIED) return false;
  return true;
}

void CScheduleTimeLine::SetDisplay(const std::vector<int>& cells, bool shown) {
  for (int c : cells) {
    auto& cell = m_cells[c];
    cell.Display =
        !shown ? CELL_NORMAL : (cell.Occupancy == CELL_OCCUPIED ? CELL_COLLISION : CELL_DROP_FITS);
  }
}

bool CScheduleTimeLine::Preview(int start, int durationMs, int cadence) {
  // Neighbouring cells' enter and leave may come in either order: an
  // earlier preview goes first so it leaves no stale colours.
  if (!m_previewCleared) SetDisplay(m_previewCells, false);
  m_previewCells = CoveredCells(start, durationMs, cadence, GetCellCount());
  SetDisplay(m_previewCells, true);
  m_previewCleared = false;
  return std::any_of(m_previewCells.begin(), m_previewCells.end(),
                     [&](int c) { return m_cells[c].Occupancy == CELL_OCCUPIED; });
}

void CScheduleTimeLine::ClearPreview(int start, int durationMs, int cadence) {
  SetDisplay(CoveredCells(start, durationMs, cadence, GetCellCount()), false);
  // The leave may name another position than the last preview, so the remembered cells are reset
  // too.
  if (!m_previewCleared) SetDisplay(m_previewCells, false);
  m_previewCells.clear();
  m_previewCleared = true;
}

void CScheduleTimeLine::ResetDisplay() {
  for (auto& cell : m_cells) cell.Display = CELL_NORMAL;
  m_previewCells.clear();
  m_previewCleared = true;
}

bool CScheduleTimeLine::Drop(int start, int durationMs, int cadence, int acquisition) {
  if (!IsPlacementFree(start, durationMs, cadence)) {
    ClearPreview(start, durationMs, cadence);
    return false;
  }
  Place(start, durationMs, cadence, acquisition);
  return true;
}

void CScheduleTimeLine::Place(int start, int durationMs, int cadence, int acquisition) {
  const int n = GetCellCount();
  if (n == 0) return;
  if (!m_previewCleared) SetDisplay(m_previewCells, false);
  if (cadence <= 0) cadence = n;
  auto cells = CoveredCells(start, durationMs, cadence, n);
  for (int c : cells) {
    auto& cell = m_cells[c];
    cell.Occupancy = CELL_OCCUPIED;
    cell.Acquisition = acquisition;
    cell.DurationMs = durationMs;
    cell.Display = CELL_NORMAL;
  }
  // Marks the first cell of each repeat, from which BuildQueue makes one item: start 5 with
  // cadence 20 gives items at 5, 25 and 45.
  if (!cells.empty())
    for (int i = 0; i < n / cadence; ++i) m_cells[((start + i * cadence) % n + n) % n].Start = true;
  m_previewCells.clear();
  m_previewCleared = true;
}

bool CScheduleTimeLine::DropFreeRun(int position, int acquisition, int durationMs) {
  if (position < 0 || position >= GetCellCount()) return false;
  if (m_cells[position].Occupancy == CELL_OCCUPIED) return false;
  PlaceFreeRunItem(position, acquisition, durationMs);
  return true;
}

void CScheduleTimeLine::PlaceFreeRunItem(int position, int acquisition, int durationMs) {
  if (position < 0 || position >= GetCellCount()) return;
  auto& cell = m_cells[position];
  cell.Occupancy = CELL_OCCUPIED;
  cell.Acquisition = acquisition;
  cell.DurationMs = durationMs;
  cell.Display = CELL_NORMAL;
}

void CScheduleTimeLine::RemoveAcquisition(int acquisition) {
  for (auto& cell : m_cells)
    if (cell.Acquisition == acquisition) cell = SCHEDULE_CELL{};
}

CScheduleQueue CScheduleTimeLine::BuildQueue(const CAcquisitionList& list) const {
  CScheduleQueue queue;
  for (int i = 0; i < GetCellCount(); ++i) {
    const auto& cell = m_cells[i];
    if (cell.Occupancy != CELL_OCCUPIED || cell.Acquisition < 0 ||
        cell.Acquisition >= list.GetCount())
      continue;
    // Cells are visited in order, so synchronized items come out by start second. Empty free-run
    // positions vanish: items at 0 and 3 become the first two.
    if (m_mode == 0 && cell.Start)
      queue.AddItem(list.GetLabel(cell.Acquisition), i);
    else if (m_mode != 0)
      queue.AddItem(list.GetLabel(cell.Acquisition), -1);
  }
  return queue;
}

std::vector<int> CScheduleTimeLine::LoadQueue(const CScheduleQueue& queue, int mode,
                                              const CAcquisitionList& list, int model,
                                              CLogFile* log) {
  std::vector<int> placed;
  auto refuse = [&](const std::string& label) {
    if (log)
      log->LogError(
          "CScheduleDlg::OnInitDialog() Acquisition \"%s\" is not in the acquisition "
          "list; its schedule item is left out.",
          label.c_str());
  };
  if (mode == 0) {
    SetModeAndCells(0, kPeriodCells);
    for (const auto& item : queue.Items()) {
      if (item.StartTime < 0) continue;
      int index = list.FindLabelIndex(item.acquisition);
      if (index < 0) {
        refuse(item.acquisition);
        continue;
      }
      // The queue lists each repeat as its own item, so each is placed once per period. A start of
      // 65 wraps to cell 5.
      Place(item.StartTime, AcquisitionDurationMs(list.GetAt(index), model, log), kPeriodCells,
            index);
      placed.push_back(index);
    }
    return placed;
  }
  // Makes room for a queue that names acquisitions more than once and is longer than the list.
  SetModeAndCells(1, std::max(list.GetCount(), queue.GetCount()));
  for (int i = 0; i < queue.GetCount(); ++i) {
    int index = list.FindLabelIndex(queue.GetAcquisition(i));
    if (index < 0) {
      refuse(queue.GetAcquisition(i));
      continue;
    }
    // Position i is kept, so a refused item leaves an empty cell.
    PlaceFreeRunItem(i, index, AcquisitionDurationMs(list.GetAt(index), model, log));
    placed.push_back(index);
  }
  return placed;
}
