#pragma once
// The "Camera Selection" box of the camera settings pages and the showing
// of a page list in a combo box; what they show is decided in
// cameras/base/CameraChoice.
#include "cameras/base/CameraChoice.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

struct CAMERA_SELECTION_LAYOUT {
  const char* listId = nullptr;  // object names
  const char* descriptionId = "1085";
  const char* refreshId = nullptr;  // null: no "Refresh" button
  const char* groupId = nullptr;
  const char* nameLabel = "Camera Name:";
  const char* descriptionLabel = "Description:";
  // The list as wide as its names, the description taking the rest.
  bool fitListToNames = false;
  // The description shown greyed.
  bool greyDescription = false;
};

struct CAMERA_SELECTION {
  QGroupBox* group = nullptr;
  QComboBox* list = nullptr;
  QPushButton* refresh = nullptr;  // null without one
  QLineEdit* description = nullptr;
};

// The box, a child of `parent`: the list beside its label (and the
// "Refresh" button), under them the read-only description.
CAMERA_SELECTION MakeCameraSelection(QWidget* parent, const CAMERA_SELECTION_LAYOUT& layout);

// The list's entries and selection, without the list signalling a choice.
void ShowPageList(QComboBox* combo, const PAGE_LIST& list);

// The refresh of a page that lists its driver's cameras by whole name
// (Atik, ZWO): the list read and shown; what it shows.
template <class Driver>
PAGE_LIST ShowCameraList(Driver& driver, QComboBox* combo, const std::string& stored) {
  PAGE_LIST list = ReadCameraList(driver, stored, CameraNameMatch::Whole);
  ShowPageList(combo, list);
  return list;
}
