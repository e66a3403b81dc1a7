/*
 * Moves one field per call between a driver's variable and an XML node, in the direction fixed by
 * m_save at construction. The default matters only when reading.
 */
#include "cameras/shared/CameraSettingsXml.h"

#include "hardware/instrument/XmlValues.h"

void CameraSettingsXml::Key(const char* key, const std::string& text) {
  if (m_save) xmlvalues::SetText(m_node, key, text);
}

void CameraSettingsXml::Text(const char* key, std::string& value, const std::string& def) {
  if (m_save)
    xmlvalues::SetText(m_node, key, value);
  else
    value = xmlvalues::GetText(m_node, key, def);
}

void CameraSettingsXml::Int(const char* key, int& value, int def) {
  if (m_save)
    xmlvalues::SetInt(m_node, key, value);
  else
    value = xmlvalues::GetInt(m_node, key, def);
}

void CameraSettingsXml::Bool(const char* key, BOOL& value, BOOL def) {
  if (m_save)
    xmlvalues::SetFlag(m_node, key, value);
  else
    value = xmlvalues::GetInt(m_node, key, def);
}

void CameraSettingsXml::Double(const char* key, double& value, double def) {
  if (m_save)
    xmlvalues::SetDouble(m_node, key, value);
  else
    value = xmlvalues::GetDouble(m_node, key, def);
}

void CameraSettingsXml::Flag(const char* key, BOOL& value, BOOL def) {
  // SetFlag writes TRUE for exactly 1, so any nonzero value is first reduced to 1: a 2 passed on
  // unchanged would be saved as FALSE.
  if (m_save)
    xmlvalues::SetFlag(m_node, key, value ? 1 : 0);
  else
    value = xmlvalues::Child(m_node, key)->GetValue(def != FALSE) ? TRUE : FALSE;
}
