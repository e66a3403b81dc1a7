#pragma once
// One pass over the keys of a driver's "CameraSettings" element that either
// writes every field or reads it back with its default, so that a driver
// lists its keys once, in their order, for both directions. A driver with
// keys of its own shape derives from it.
#include <string>

#include "appbase/util/Types.h"

class XmlNode;

class CameraSettingsXml {
 public:
  CameraSettingsXml(XmlNode& node, BOOL save) : m_node(node), m_save(save) {}

  // Written on save only ("CameraType" and its key text).
  void Key(const char* key, const std::string& text);
  void Text(const char* key, std::string& value, const std::string& def);
  void Int(const char* key, int& value, int def);
  // Saved as "TRUE" (exactly 1) or "FALSE"; read with the integer reader.
  void Bool(const char* key, BOOL& value, BOOL def);
  // Saved as "TRUE" or "FALSE"; read as "true" or "false" in any case, and
  // any other text gives the default, written back as "true" or "false".
  void Flag(const char* key, BOOL& value, BOOL def);
  // Saved as "%e".
  void Double(const char* key, double& value, double def);

 protected:
  XmlNode& Node() { return m_node; }
  BOOL Saving() const { return m_save; }

 private:
  XmlNode& m_node;
  BOOL m_save;
};
