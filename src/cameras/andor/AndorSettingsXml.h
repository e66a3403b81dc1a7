#pragma once
// The "CameraSettings" element of the Andor records in the project file.
// Saving writes every key in its fixed order; loading reads them with the
// defaults of a new record ("CameraType" is read by the instrument, which
// chooses the driver by it).
#include "appbase/util/Types.h"
#include "cameras/andor/AndorSettings.h"

class XmlDocument;
class XmlNode;

void SerializeAndorSettings(XmlDocument& doc, XmlNode& node, BOOL save, _IKON_SETTINGS& settings);
void SerializeAndorSettings(XmlDocument& doc, XmlNode& node, BOOL save, _IXON_SETTINGS& settings);
