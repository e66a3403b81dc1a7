#pragma once
// What the schedule editor decides, without widgets: one tile per
// acquisition with its colour, cadences and placed state, the mode, which
// tile is dragged, what the cells show while it is dragged over them, and
// the queue that OK produces. The editor's widgets draw this state and
// forward the mouse to it.
#include <cstdint>
#include <string>
#include <vector>

#include "scheduler/acquisitions/AcquisitionList.h"
#include "scheduler/schedule/ScheduleTimeLine.h"

class CLogFile;

// Opaque ARGB colours of the tiles, by acquisition index modulo 12.
inline constexpr uint32_t kTilePalette[12] = {0xFFF44336, 0xFFE91E63, 0xFF673AB7, 0xFF3F51B5,
                                              0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4, 0xFF009688,
                                              0xFF4CAF50, 0xFF8BC34A, 0xFFFFEB3B, 0xFFFFC107};
inline uint32_t TileColour(int index) {
  return kTilePalette[((index % 12) + 12) % 12];
}

struct SCHEDULE_TILE {
  std::string Label;
  int Index = -1;  // into the acquisition list
  int DurationMs = 0;
  std::vector<int> Cadences;  // what the cadence box offers
  int Cadence = -1;           // -1 until chosen
  bool CadenceChosen = false;
  bool Placed = false;
  std::string Text;  // the text beside the picture
};

// The text of a tile: cameras "LABEL\n<n>x <exposure> ms", photometers
// "LABEL\n<gates>x <gate time>"; empty with an error line for any other
// model.
std::string TileText(const ACQUISITION& acquisition, int model, CLogFile* log = nullptr);

class CScheduleEditor {
 public:
  // Before the dialog opens: a copy of the queue and its mode.
  void SetScheduleQueue(const CScheduleQueue& queue, int mode);
  // Builds the tiles and lays the queue out on the time line. `type` is the
  // instrument's single/multi type, checked only for the log.
  void Init(const CAcquisitionList& list, int model, int type = 0, CLogFile* log = nullptr);

  // After OK.
  CScheduleQueue GetScheduleQueue() const { return m_timeLine.BuildQueue(m_list); }
  int GetScheduleMode() const { return m_timeLine.GetMode(); }

  // The mode box: synchronized gets 60 cells, free run one per
  // acquisition. A switch that changes the time line empties it and marks
  // every tile not placed; one to what it has already keeps both.
  void SelectMode(int mode);
  void ChooseCadence(int tile, int cadence);

  // Enabling: the cadence box in synchronized mode while not placed; a
  // picture is draggable in free run always, in synchronized mode once its
  // cadence is chosen.
  bool IsCadenceEnabled(int tile) const;
  bool CanDrag(int tile) const;

  // Dragging. BeginDrag refuses a tile that cannot be dragged.
  bool BeginDrag(int tile);
  void EndDrag();
  bool IsDragging() const { return m_dragged >= 0; }
  int GetDragged() const { return m_dragged; }
  // Milliseconds the dragged acquisition takes; 0 when none is dragged.
  int GetAcquisitionBeingPlacedExposure() const;

  // The dragged tile over a cell: the cells show whether the drop fits;
  // true when it would collide (the "no" cursor).
  bool EnterCell(int cell);
  void LeaveCell(int cell);
  // The button released over a cell: true when the acquisition was
  // placed. The drag ends either way.
  bool DropOnCell(int cell);
  // The tile's remove button: the tile is not placed and every cell of its
  // acquisition is emptied.
  void RemoveTile(int tile);

  const CScheduleTimeLine& TimeLine() const { return m_timeLine; }
  const std::vector<SCHEDULE_TILE>& Tiles() const { return m_tiles; }
  const CAcquisitionList& List() const { return m_list; }
  int GetCellCount() const { return m_timeLine.GetCellCount(); }

 private:
  bool ValidTile(int tile) const { return tile >= 0 && tile < static_cast<int>(m_tiles.size()); }
  void MarkPlaced(const std::vector<int>& indices);

  CScheduleQueue m_queue;
  int m_mode = 1;
  CAcquisitionList m_list;
  CScheduleTimeLine m_timeLine;
  std::vector<SCHEDULE_TILE> m_tiles;
  int m_dragged = -1;
  int m_hoverCell = -1;  // free run: the cell that shows the drop
};

// ---- Geometry of the time line (pixels in its client area) ---------------

struct CELL_RECT {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
// Synchronized: 20 cells a row, 1 pixel apart, rows 30 pixels apart below
// the ticks; free run: 40 by 40 cells, 41 pixels apart, rows 70 apart.
std::vector<CELL_RECT> TimeLineLayout(int mode, int count, int width, int height);
// The cell under a point; -1 over the background.
int CellAt(const std::vector<CELL_RECT>& cells, int x, int y);
// Height of the time line: 50 x rows + 20 synchronized (20 cells a row),
// 70 x rows + 20 in free run (15 a row, over max(cells, tiles)).
int TimeLineHeight(int mode, int cells, int tiles);
