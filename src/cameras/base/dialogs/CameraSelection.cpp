/*
 * Builds the camera selection box and fills its combo box. The builder hands back plain pointers
 * to the controls, which Qt's parent chain owns, and the refill puts in entries and selection as
 * one silent step.
 */
#include "cameras/base/dialogs/CameraSelection.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

CAMERA_SELECTION MakeCameraSelection(QWidget* parent, const CAMERA_SELECTION_LAYOUT& layout) {
  CAMERA_SELECTION s;
  s.group = new QGroupBox("Camera Selection", parent);
  if (layout.groupId) s.group->setObjectName(layout.groupId);
  auto* grid = new QGridLayout(s.group);
  s.list = new QComboBox(s.group);
  s.list->setObjectName(layout.listId);
  if (layout.fitListToNames) s.list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  grid->addWidget(new QLabel(layout.nameLabel), 0, 0);
  grid->addWidget(s.list, 0, 1);
  if (layout.refreshId) {
    s.refresh = new QPushButton("Refresh", s.group);
    s.refresh->setObjectName(layout.refreshId);
    grid->addWidget(s.refresh, 0, 2);
  }
  s.description = new QLineEdit(s.group);
  s.description->setObjectName(layout.descriptionId);
  s.description->setReadOnly(true);
  if (layout.greyDescription) s.description->setEnabled(false);
  grid->addWidget(new QLabel(layout.descriptionLabel), 1, 0);
  // With a refresh button the first row has three columns, so the description spans columns 1 and
  // 2; without one it spans column 1 alone.
  grid->addWidget(s.description, 1, 1, 1, s.refresh ? 2 : 1);
  if (layout.fitListToNames) grid->setColumnStretch(1, 1);
  return s;
}

void ShowPageList(QComboBox* combo, const PAGE_LIST& list) {
  // Qt makes the first item added to an empty combo box current by itself, so unblocked handlers
  // would see index 0 before list.selected is set.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const std::string& item : list.items) combo->addItem(QString::fromStdString(item));
  combo->setCurrentIndex(list.selected);
}
