#pragma once
// "Acquisition Schedule Setup": one tile per acquisition, the mode box and
// the time line. Pictures are dragged onto the time line with Qt's drag
// and drop; every decision (what may be dragged, what a drop covers,
// refusals, the queue) is CScheduleEditor's. Object names are the control
// ids: "501" the mode box, "503" the time line, "100" a tile's cadence box,
// "101" its picture, time-line cells are found by CellRect.
#include <QDialog>
#include <QDrag>
#include <QWidget>
#include <functional>
#include <vector>

#include "scheduler/schedule/ScheduleEditor.h"

class CLogFile;
class CScheduleDlg;
class QComboBox;
class QGroupBox;
class QLabel;

// The MIME type of a dragged acquisition; the data is its index as text.
inline constexpr const char kAcquisitionMimeType[] = "application/x-corvane-acquisition";

// The coloured, numbered square of an acquisition.
void PaintAcquisitionPicture(QPainter& painter, const QRect& rect, int index, bool enabled,
                             int fontPixels);

class CScheduleTimeLineWnd : public QWidget {
  Q_OBJECT
 public:
  CScheduleTimeLineWnd(CScheduleEditor& editor, QWidget* parent);
  QRect CellRect(int cell) const;
  int CellUnder(QPoint at) const;

 signals:
  void placed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::vector<CELL_RECT> Layout() const;
  CScheduleEditor& m_editor;
  int m_cell = -1;  // the cell the drag is over
  bool m_noDrop = false;
};

class CScheduleAcquisitionImage : public QWidget {
  Q_OBJECT
 public:
  CScheduleAcquisitionImage(CScheduleDlg& dlg, int index, QWidget* parent);
  void SetEnabledForDrag(bool enabled);
  bool IsEnabledForDrag() const { return m_enabled; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CScheduleDlg& m_dlg;
  int m_index;
  bool m_enabled = true;
};

class CScheduleAcquisition : public QWidget {
  Q_OBJECT
 public:
  CScheduleAcquisition(CScheduleDlg& dlg, int index, QWidget* parent);
  void Refresh();
  QComboBox* CadenceBox() const { return m_cadence; }
  CScheduleAcquisitionImage* Picture() const { return m_picture; }
  // The remove button's place in the tile (shown while placed).
  static QRect RemoveButtonRect() { return QRect(150 - 2 - 24, 2, 24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CScheduleDlg& m_dlg;
  int m_index;
  bool m_removePressed = false;
  CScheduleAcquisitionImage* m_picture;
  QComboBox* m_cadence;
};

class CScheduleDlg : public QDialog {
  Q_OBJECT
 public:
  // `model` and `type` of the instrument decide durations and tile texts.
  CScheduleDlg(const CAcquisitionList& list, int model, int type, CLogFile* log,
               QWidget* parent = nullptr);

  void SetScheduleQueue(const CScheduleQueue& queue, int mode);
  CScheduleQueue GetScheduleQueue() const { return m_editor.GetScheduleQueue(); }
  int GetScheduleMode() const { return m_editor.GetScheduleMode(); }
  int GetAcquisitionBeingPlacedExposure() const {
    return m_editor.GetAcquisitionBeingPlacedExposure();
  }

  CScheduleEditor& Editor() { return m_editor; }
  CScheduleTimeLineWnd* TimeLine() const { return m_timeLine; }
  CScheduleAcquisition* Tile(int index) const { return m_tiles.at(index); }
  QComboBox* ModeBox() const { return m_mode; }

  // A picture's button went down: the drag of that acquisition, with the
  // hot spot where the cursor lies in the picture. Returns when it ends.
  void BeginDrag(int index, QPoint hotSpot, QWidget* source);
  // Builds the pieces the editor's state shows.
  void RefreshControls();
  void RemoveTile(int index);

  // Runs the drag (QDrag::exec); a test stands in for a platform that
  // moves the pointer.
  std::function<Qt::DropAction(QDrag&)> m_execDrag = [](QDrag& d) {
    return d.exec(Qt::MoveAction);
  };

 private:
  void Build();
  void Relayout();

  CScheduleEditor m_editor;
  CAcquisitionList m_list;
  int m_model, m_type;
  CLogFile* m_log;
  QComboBox* m_mode = nullptr;
  QComboBox* m_period = nullptr;
  QGroupBox* m_options = nullptr;
  QGroupBox* m_available = nullptr;
  QGroupBox* m_scheduleGroup = nullptr;
  CScheduleTimeLineWnd* m_timeLine = nullptr;
  std::vector<CScheduleAcquisition*> m_tiles;
  QWidget* m_buttons = nullptr;
};
