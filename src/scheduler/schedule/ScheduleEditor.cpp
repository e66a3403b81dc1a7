/*
 * Keeps the state behind a drag-and-drop schedule editor and computes the pixel geometry of its
 * cells. SetScheduleQueue comes before Init, which builds the tiles and loads the queue into the
 * time line. A drag then runs from BeginDrag through EnterCell and LeaveCell to DropOnCell or
 * EndDrag. Occupancy lives in the time line and the Placed flag in the tiles, so code that empties
 * or fills cells has to update both.
 */
#include "scheduler/schedule/ScheduleEditor.h"

#include <algorithm>

#include "appbase/log/LogFile.h"
#include "photometry/GateTimes.h"

std::string TileText(const ACQUISITION& a, int model, CLogFile* log) {
  if (IsImagerModel(model))
    return a.Label + "\n" + std::to_string(a.NumExposures) + "x " + std::to_string(a.Exposure) +
           " ms";
  if (IsPhotometerModel(model))
    return a.Label + "\n" + std::to_string(a.NumGates) + "x " + GateTimeText(a.GateTime);
  if (log) log->LogError("CScheduleAcquisition::OnPaint() No case for current instrument type.");
  return {};
}

void CScheduleEditor::SetScheduleQueue(const CScheduleQueue& queue, int mode) {
  m_queue = queue;
  m_mode = mode;
}

void CScheduleEditor::Init(const CAcquisitionList& list, int model, int type, CLogFile* log) {
  m_list = list;
  m_tiles.clear();
  m_dragged = -1;
  m_hoverCell = -1;
  if (type < 0 || type > 2) {
    if (log)
      log->LogError(
          "CScheduleDlg::GetAcquisitionBeingPlacedExposure() No case for current instrument "
          "type.");
  }
  for (int i = 0; i < list.GetCount(); ++i) {
    SCHEDULE_TILE t;
    t.Label = list.GetLabel(i);
    t.Index = i;
    t.DurationMs = AcquisitionDurationMs(list.GetAt(i), model, log);
    t.Cadences = CadencesForDuration(t.DurationMs);
    t.Text = TileText(list.GetAt(i), model, log);
    m_tiles.push_back(std::move(t));
  }
  // As the dialog starts: free run with one cell per acquisition, then the
  // queue's own mode.
  m_timeLine = CScheduleTimeLine();
  m_timeLine.SetModeAndCells(1, list.GetCount());
  // The returned acquisition indices serve as tile indices, since tiles were added in list order;
  // the tiles must therefore exist before this call.
  MarkPlaced(m_timeLine.LoadQueue(m_queue, m_mode == 0 ? 0 : 1, list, model, log));
}

void CScheduleEditor::MarkPlaced(const std::vector<int>& indices) {
  for (int i : indices)
    if (ValidTile(i)) m_tiles[i].Placed = true;
}

void CScheduleEditor::SelectMode(int mode) {
  const int count = mode == 0 ? CScheduleTimeLine::kPeriodCells : static_cast<int>(m_tiles.size());
  // The drag ends while the old cells still exist, because the hover index and the mode tested in
  // EndDrag refer to them.
  EndDrag();
  if (!m_timeLine.SetModeAndCells(mode == 0 ? 0 : 1, count)) return;
  // The cells were emptied, so no tile lies on the time line any more.
  for (auto& t : m_tiles) t.Placed = false;
}

void CScheduleEditor::ChooseCadence(int tile, int cadence) {
  if (!ValidTile(tile) || !IsCadenceEnabled(tile)) return;
  auto& t = m_tiles[tile];
  if (std::find(t.Cadences.begin(), t.Cadences.end(), cadence) == t.Cadences.end()) return;
  t.Cadence = cadence;
  t.CadenceChosen = true;
}

bool CScheduleEditor::IsCadenceEnabled(int tile) const {
  return ValidTile(tile) && m_timeLine.GetMode() == 0 && !m_tiles[tile].Placed;
}

bool CScheduleEditor::CanDrag(int tile) const {
  if (!ValidTile(tile)) return false;
  // A tile loaded as placed in synchronized mode has no chosen cadence and its box is disabled, so
  // it has to be removed before it can be dragged.
  return m_timeLine.GetMode() != 0 || m_tiles[tile].CadenceChosen;
}

bool CScheduleEditor::BeginDrag(int tile) {
  if (!CanDrag(tile)) return false;
  m_dragged = tile;
  m_hoverCell = -1;
  return true;
}

void CScheduleEditor::EndDrag() {
  // Free run colours one hovered cell and synchronized mode a whole pattern, so the first is reset
  // singly and the second by clearing all cells.
  if (m_hoverCell >= 0) m_timeLine.SetCellDisplay(m_hoverCell, CELL_NORMAL);
  if (m_dragged >= 0 && m_timeLine.GetMode() == 0) m_timeLine.ResetDisplay();
  m_hoverCell = -1;
  m_dragged = -1;
}

int CScheduleEditor::GetAcquisitionBeingPlacedExposure() const {
  return ValidTile(m_dragged) ? m_tiles[m_dragged].DurationMs : 0;
}

bool CScheduleEditor::EnterCell(int cell) {
  if (!IsDragging() || cell < 0 || cell >= GetCellCount()) return false;
  const auto& t = m_tiles[m_dragged];
  if (m_timeLine.GetMode() == 0) return m_timeLine.Preview(cell, t.DurationMs, t.Cadence);
  // The new cell's enter may arrive before the old cell's leave, so the old colour is removed
  // here.
  if (m_hoverCell >= 0 && m_hoverCell != cell) m_timeLine.SetCellDisplay(m_hoverCell, CELL_NORMAL);
  m_hoverCell = cell;
  const bool occupied = m_timeLine.Cell(cell).Occupancy == CELL_OCCUPIED;
  m_timeLine.SetCellDisplay(cell, occupied ? CELL_COLLISION : CELL_DROP_FITS);
  return occupied;
}

void CScheduleEditor::LeaveCell(int cell) {
  if (!IsDragging() || cell < 0 || cell >= GetCellCount()) return;
  const auto& t = m_tiles[m_dragged];
  if (m_timeLine.GetMode() == 0) {
    m_timeLine.ClearPreview(cell, t.DurationMs, t.Cadence);
    return;
  }
  m_timeLine.SetCellDisplay(cell, CELL_NORMAL);
  // A late leave of the previous cell must not forget the cell now hovered.
  if (m_hoverCell == cell) m_hoverCell = -1;
}

bool CScheduleEditor::DropOnCell(int cell) {
  bool placed = false;
  if (IsDragging() && cell >= 0 && cell < GetCellCount()) {
    auto& t = m_tiles[m_dragged];
    placed = m_timeLine.GetMode() == 0 ? m_timeLine.Drop(cell, t.DurationMs, t.Cadence, t.Index)
                                       : m_timeLine.DropFreeRun(cell, t.Index, t.DurationMs);
    if (placed) t.Placed = true;
  }
  // Runs after the placement, which still needs m_dragged, and also when the cell was invalid or
  // the drop refused.
  EndDrag();
  return placed;
}

void CScheduleEditor::RemoveTile(int tile) {
  if (!ValidTile(tile)) return;
  m_tiles[tile].Placed = false;
  m_timeLine.RemoveAcquisition(m_tiles[tile].Index);
}

std::vector<CELL_RECT> TimeLineLayout(int mode, int count, int width, int height) {
  std::vector<CELL_RECT> cells;
  if (count <= 0) return cells;
  if (mode == 0) {
    const int perRow = 20;
    const int rows = (count + perRow - 1) / perRow;
    // For example, 60 cells in 820 by 170 pixels give 3 rows, a step of 40, cells 39 wide and 23
    // high, a left margin of 10 and row tops at 30, 83 and 136.
    const int step = std::max(2, (width - 20) / perRow);
    const int w = step - 1;
    const int h = std::max(4, (height - 10 * (rows + 1) - 20 * rows) / rows);
    const int left = (width - perRow * step) / 2;
    for (int i = 0; i < count; ++i) {
      const int r = i / perRow, c = i % perRow;
      cells.push_back({left + c * step, 30 + r * (h + 30), w, h});
    }
    return cells;
  }
  const int perRow = std::max(1, (width - 20) / 40);
  for (int i = 0; i < count; ++i) {
    const int r = i / perRow, c = i % perRow;
    cells.push_back({10 + 41 * c, 30 + 70 * r, 40, 40});
  }
  return cells;
}

int CellAt(const std::vector<CELL_RECT>& cells, int x, int y) {
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].Contains(x, y)) return static_cast<int>(i);
  return -1;
}

int TimeLineHeight(int mode, int cells, int tiles) {
  // Adding 19 before dividing rounds up: 60 cells give 3 rows and 170 pixels, 61 give 4 rows and
  // 220.
  if (mode == 0) return 50 * ((cells + 19) / 20) + 20;
  return 70 * ((std::max(cells, tiles) + 14) / 15) + 20;
}
