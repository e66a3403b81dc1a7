// The schedule editor on the offscreen platform: tiles, the mode box, the
// time line under drags (placement, preview and refusal), a picture
// dragged with Qt's own drag and drop, the remove button, and queues
// round-tripped through the editor and the project file.
#include "scheduler/dialogs/ScheduleDlg.h"

#include <QComboBox>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include "DialogTestSupport.h"
#include "appbase/xml/XmlDocument.h"

namespace {

using dialog_test::Find;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kCamera = 1;

CAcquisitionList Imagers() {
  CAcquisitionList list;
  list.AddImagerAcquisition("SKY", "F", 0, 3200, 2, 1, "", -1);   // 7400 ms
  list.AddImagerAcquisition("DARK", "F", 1, 1000, 1, 1, "", -1);  // 2000 ms
  list.AddImagerAcquisition("FLAT", "F", 0, 500, 1, 1, "", -1);   // 1500 ms
  return list;
}

void ChooseCadence(CScheduleDlg& dlg, int tile, int cadence) {
  QComboBox* box = dlg.Tile(tile)->CadenceBox();
  const int i = box->findData(cadence);
  ASSERT_GE(i, 0) << cadence;
  box->setCurrentIndex(i);
  emit box->activated(i);
}

void SelectMode(CScheduleDlg& dlg, int mode) {
  dlg.ModeBox()->setCurrentIndex(mode);
  emit dlg.ModeBox()->activated(mode);
}

// Drag events as the platform sends them while a picture is dragged.
struct DragOver {
  CScheduleTimeLineWnd* line;
  QMimeData mime;
  explicit DragOver(CScheduleTimeLineWnd* l, int index) : line(l) {
    mime.setData(kAcquisitionMimeType, QByteArray::number(index));
  }
  void Enter(QPoint at) {
    QDragEnterEvent e(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(line, &e);
  }
  bool Move(QPoint at) {
    QDragMoveEvent e(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(line, &e);
    return e.isAccepted();
  }
  bool Drop(QPoint at) {
    QDropEvent e(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(line, &e);
    return e.isAccepted();
  }
  void Leave() {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(line, &e);
  }
};

QPoint CentreOf(CScheduleDlg& dlg, int cell) {
  return dlg.TimeLine()->CellRect(cell).center();
}

TEST(ScheduleDlg, SynchronizedQueueRoundTripsThroughEditorAndProjectFile) {
  CScheduleQueue queue(kScheduleName);
  queue.AddItem("SKY", 0);
  queue.AddItem("DARK", 20);
  queue.AddItem("FLAT", 40);
  CScheduleDlg dlg(Imagers(), kCamera, 0, nullptr);
  dlg.SetScheduleQueue(queue, 0);
  dlg.show();
  EXPECT_EQ(dlg.ModeBox()->currentText(), "Synchronized");
  EXPECT_EQ(dlg.width(), 670);
  // "Mode:" stands clear of its box.
  QLabel* modeLabel = nullptr;
  for (auto* l : dlg.findChildren<QLabel*>())
    if (l->text() == "Mode:") modeLabel = l;
  ASSERT_NE(modeLabel, nullptr);
  EXPECT_GE(dlg.ModeBox()->x() - (modeLabel->x() + modeLabel->width()), 4);
  EXPECT_GE(modeLabel->width(), modeLabel->fontMetrics().horizontalAdvance("Mode:"));
  EXPECT_TRUE(dlg.Editor().TimeLine().Cell(20).Start);
  EXPECT_FALSE(dlg.Tile(1)->CadenceBox()->isEnabled()) << "placed";
  dialog_test::Screenshot(dlg, "schedule_synchronized");
  dlg.accept();
  CScheduleQueue edited = dlg.GetScheduleQueue();
  EXPECT_EQ(edited.Items(), queue.Items());
  EXPECT_EQ(dlg.GetScheduleMode(), 0);

  XmlDocument doc;
  doc.Create("Settings");
  edited.SerializeXML(kScheduleElement, doc, TRUE);
  XmlDocument reread;
  ASSERT_TRUE(reread.LoadXml(doc.GetDocumentElement()->GetXml()));
  CScheduleQueue loaded;
  loaded.SerializeXML(kScheduleElement, reread, FALSE);
  CScheduleDlg again(Imagers(), kCamera, 0, nullptr);
  again.SetScheduleQueue(loaded, 0);
  EXPECT_EQ(again.GetScheduleQueue().Items(), queue.Items());
}

TEST(ScheduleDlg, PlacementPreviewAndRefusalOnTheTimeLine) {
  CScheduleDlg dlg(Imagers(), kCamera, 0, nullptr);
  dlg.SetScheduleQueue(CScheduleQueue(), 0);
  dlg.show();
  auto* picture = dlg.Tile(0)->Picture();
  EXPECT_FALSE(picture->IsEnabledForDrag()) << "dimmed until a cadence is chosen";
  ChooseCadence(dlg, 0, 20);
  EXPECT_TRUE(picture->IsEnabledForDrag());

  ASSERT_TRUE(dlg.Editor().BeginDrag(0));
  DragOver drag(dlg.TimeLine(), 0);
  drag.Enter(CentreOf(dlg, 54));
  EXPECT_TRUE(drag.Move(CentreOf(dlg, 55)));
  for (int c : {55, 59, 0, 1, 15, 41})
    EXPECT_EQ(dlg.Editor().TimeLine().Cell(c).Display, CELL_DROP_FITS) << c;
  // Moving on clears the old preview.
  EXPECT_TRUE(drag.Move(CentreOf(dlg, 56)));
  EXPECT_EQ(dlg.Editor().TimeLine().Cell(55).Display, CELL_NORMAL);
  EXPECT_TRUE(drag.Move(CentreOf(dlg, 55)));
  EXPECT_TRUE(drag.Drop(CentreOf(dlg, 55)));
  dlg.Editor().EndDrag();
  dlg.RefreshControls();
  EXPECT_FALSE(dlg.Tile(0)->CadenceBox()->isEnabled());
  EXPECT_EQ(dlg.GetScheduleQueue().Items(),
            (std::vector<SCHEDULE_ITEM>{{"SKY", 15}, {"SKY", 35}, {"SKY", 55}}));

  // DARK over 14 would cover 15: red, the "no" cursor, and no drop.
  ChooseCadence(dlg, 1, 60);
  ASSERT_TRUE(dlg.Editor().BeginDrag(1));
  DragOver dark(dlg.TimeLine(), 1);
  dark.Enter(CentreOf(dlg, 14));
  EXPECT_FALSE(dark.Move(CentreOf(dlg, 14)));
  EXPECT_EQ(dlg.Editor().TimeLine().Cell(15).Display, CELL_COLLISION);
  EXPECT_EQ(dlg.Editor().TimeLine().Cell(14).Display, CELL_DROP_FITS);
  dialog_test::Screenshot(dlg, "schedule_collision_preview");
  EXPECT_FALSE(dark.Drop(CentreOf(dlg, 14)));
  EXPECT_EQ(dlg.Editor().TimeLine().Cell(15).Display, CELL_NORMAL);
  EXPECT_EQ(dlg.Editor().TimeLine().Cell(14).Occupancy, CELL_EMPTY);
  // Over the background nothing is shown or dropped.
  ChooseCadence(dlg, 1, 60);
  ASSERT_TRUE(dlg.Editor().BeginDrag(1));
  dark.Enter(QPoint(2, 2));
  EXPECT_FALSE(dark.Move(QPoint(2, 2)));
  EXPECT_FALSE(dark.Drop(QPoint(2, 2)));
  EXPECT_EQ(dlg.GetScheduleQueue().GetCount(), 3);

  // The remove button empties every repetition.
  auto* tile = dlg.Tile(0);
  const QPoint x = CScheduleAcquisition::RemoveButtonRect().center();
  QTest::mousePress(tile, Qt::LeftButton, {}, x);
  QTest::mouseRelease(tile, Qt::LeftButton, {}, x);
  EXPECT_EQ(dlg.GetScheduleQueue().GetCount(), 0);
  EXPECT_TRUE(dlg.Tile(0)->CadenceBox()->isEnabled());
}

TEST(ScheduleDlg, PictureDraggedOntoTheFreeRunTimeLine) {
  CScheduleDlg dlg(Imagers(), kCamera, 0, nullptr);
  dlg.SetScheduleQueue(CScheduleQueue(), 1);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.ModeBox()->currentText(), "Free-Run");
  auto* picture = dlg.Tile(2)->Picture();
  ASSERT_TRUE(picture->IsEnabledForDrag());
  auto* line = dlg.TimeLine();
  const QPoint target = line->CellRect(1).center();
  // The offscreen platform has no pointer to drag with: the pointer's path
  // over the time line is played to the drag the picture started.
  bool ran = false;
  QPixmap image;
  dlg.m_execDrag = [&](QDrag& drag) {
    ran = true;
    image = drag.pixmap();
    EXPECT_TRUE(dlg.Editor().IsDragging());
    EXPECT_EQ(dlg.GetAcquisitionBeingPlacedExposure(), 1500);
    QMimeData* mime = drag.mimeData();
    QDragEnterEvent enter(target - QPoint(5, 0), Qt::MoveAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(line, &enter);
    QDragMoveEvent move(target, Qt::MoveAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(line, &move);
    EXPECT_EQ(dlg.Editor().TimeLine().Cell(1).Display, CELL_DROP_FITS);
    QDropEvent drop(QPointF(target), Qt::MoveAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(line, &drop);
    return drop.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
  };
  QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(ran);
  EXPECT_EQ(image.size(), QSize(45, 45));
  EXPECT_EQ(image.toImage().pixelColor(20, 40), QColor::fromRgba(TileColour(2)));
  EXPECT_FALSE(dlg.Editor().IsDragging());
  EXPECT_EQ(dlg.GetScheduleQueue().Items(), (std::vector<SCHEDULE_ITEM>{{"FLAT", -1}}));
  EXPECT_EQ(dlg.Editor().TimeLine().Cell(1).Acquisition, 2);
  dialog_test::Screenshot(dlg, "schedule_free_run");
}

TEST(ScheduleDlg, FreeRunDropsAndModeSwitches) {
  CScheduleDlg dlg(Imagers(), kCamera, 0, nullptr);
  dlg.SetScheduleQueue(CScheduleQueue(), 1);
  dlg.show();
  EXPECT_FALSE(dlg.Tile(0)->CadenceBox()->isEnabled());
  for (int cell : {0, 2}) {
    ASSERT_TRUE(dlg.Editor().BeginDrag(1));
    DragOver drag(dlg.TimeLine(), 1);
    drag.Enter(CentreOf(dlg, cell));
    EXPECT_TRUE(drag.Move(CentreOf(dlg, cell)));
    EXPECT_TRUE(drag.Drop(CentreOf(dlg, cell)));
  }
  // An occupied position refuses.
  ASSERT_TRUE(dlg.Editor().BeginDrag(0));
  DragOver other(dlg.TimeLine(), 0);
  other.Enter(CentreOf(dlg, 2));
  EXPECT_FALSE(other.Move(CentreOf(dlg, 2)));
  EXPECT_FALSE(other.Drop(CentreOf(dlg, 2)));
  EXPECT_EQ(dlg.GetScheduleQueue().Items(),
            (std::vector<SCHEDULE_ITEM>{{"DARK", -1}, {"DARK", -1}}));
  SelectMode(dlg, 0);
  EXPECT_EQ(dlg.Editor().GetCellCount(), 60);
  SelectMode(dlg, 1);
  EXPECT_EQ(dlg.GetScheduleQueue().GetCount(), 0);
  EXPECT_EQ(dlg.GetScheduleMode(), 1);
}

}  // namespace
