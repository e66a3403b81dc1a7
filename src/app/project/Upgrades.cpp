// Project files of older versions are brought to the current layout in
// memory, before any section is read.
#include "appbase/log/LogFile.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/XmlValues.h"
#include "platform/Prompt.h"

using namespace xmlvalues;

namespace {

std::string TextOf(XmlNode& node) {
  std::string text;
  node.GetText(text);
  return text;
}

// The child of that name, or a null node; nothing is created.
std::unique_ptr<XmlNode> Find(XmlNode& parent, const std::string& name) {
  return parent.GetChild(name, false);
}

// Rewrites the instrument section in place: DeviceType becomes Model, then Type gets its new key,
// and that key decides how Version is translated. A section without Type keeps its Version as it
// is.
void UpgradeInstrumentSection(XmlNode& section) {
  auto deviceType = Find(section, "DeviceType");
  if (deviceType->IsNull()) {
    SetText(section, "Model", "halden");
  } else {
    // The node stays readable through this pointer after it leaves the tree, so its text can still
    // be taken.
    deviceType->Detach();
    std::string old = TextOf(*deviceType);
    std::string model;
    if (EqualsNoCase(old, "Halden Imager"))
      model = "halden";
    else if (EqualsNoCase(old, "Pellor-VF Photometer"))
      model = "pellor-vf";
    SetText(section, "Model", model);
  }

  auto type = Find(section, "Type");
  if (type->IsNull()) return;
  std::string oldType = TextOf(*type);
  std::string newType;
  if (EqualsNoCase(oldType, "filterwheel"))
    newType = "multi";
  else if (EqualsNoCase(oldType, "shutterbox"))
    newType = "single";
  type->SetValue(newType);

  auto version = Find(section, "Version");
  int typeIndex = 0;
  // The lookup needs the new key written above, not the old text. Without a Version, or with a key
  // that is not known, neither Version nor SupportsIR is written.
  if (version->IsNull() || !InstrumentTypeKeyToIndex(newType, typeIndex)) return;
  std::string old = TextOf(*version);
  std::string newVersion;
  bool supportsReport = false;
  const bool legacy = EqualsNoCase(old, "legacy"), standard = EqualsNoCase(old, "standard");
  // The same old word maps differently by type: "standard" becomes "shutterbox26" for a single
  // instrument but stays "standard" for a multi one, both with SupportsIR TRUE. Any word other
  // than "legacy" and "standard" gives "none" and FALSE.
  if (typeIndex == TYPE_SINGLE) {
    newVersion = legacy ? "shutterbox" : standard ? "shutterbox26" : "none";
    supportsReport = standard;
  } else if (typeIndex == TYPE_MULTI) {
    newVersion = legacy ? "legacy" : standard ? "standard" : "none";
    supportsReport = standard;
  }
  version->SetValue(newVersion);
  SetText(section, "SupportsIR", supportsReport ? "TRUE" : "FALSE");
}

// Replaces ProjectSettings by a new DataOutputSettings element with the same values; a flag the
// old section lacks is written as 0. Without the old section nothing is added.
void MoveProjectSettings(XmlDocument& doc, XmlNode& root) {
  auto old = Find(root, "ProjectSettings");
  if (old->IsNull()) return;
  old->Detach();
  auto output = doc.CreateElement("DataOutputSettings", "", "");
  for (const char* flag : {"EnablePNG", "EnableTIFF", "EnableFITS"})
    SetInt(*output, flag, GetInt(*old, flag, 0));
  SetText(*output, "ImageRootPath", GetText(*old, "ImageRootPath", ""));
  SetInt(*output, "ValidSettings", GetInt(*old, "ValidSettings", 0));
  root.AppendChild(*output);
}

// A copy of an acquisition's children, one level of grandchildren deep.
void CopyChildren(XmlDocument& doc, XmlNode& from, XmlNode& to) {
  auto children = from.GetChildElements();
  for (int i = 0; i < children->GetLength(); ++i) {
    auto child = children->GetItem(i);
    auto copy = doc.CreateElement(child->GetNodeName(), "", "");
    // An element with children is rebuilt from them, while one without is copied by its text.
    if (child->HasChildElements()) {
      auto grandchildren = child->GetChildElements();
      for (int j = 0; j < grandchildren->GetLength(); ++j) {
        // Appended, not looked up by name: two children of one name stay two.
        auto g = grandchildren->GetItem(j);
        auto leaf = doc.CreateElement(g->GetNodeName(), "", "");
        leaf->SetValue(TextOf(*g));
        copy->AppendChild(*leaf);
      }
    } else {
      copy->SetValue(TextOf(*child));
    }
    to.AppendChild(*copy);
  }
}

}  // namespace

// The two steps touch different sections, so a project that has only one of them still gets that
// one converted.
void CCorvaneDoc::Upgrade_1_2_0_to_1_2_1(XmlDocument& doc, CLogFile* log) {
  if (log)
    log->LogDebug(
        "CCorvaneDoc::Upgrade_1_2_0_to_1_2_1() Upgrading project file from version 1.2.0 to "
        "1.2.1.");
  auto root = doc.GetDocumentElement();
  if (root->IsNull()) return;
  auto section = Find(*root, "InstrumentSettings");
  if (!section->IsNull()) UpgradeInstrumentSection(*section);
  MoveProjectSettings(doc, *root);
}

void CCorvaneDoc::Upgrade_1_3_5_to_1_3_6(XmlDocument& doc, CLogFile* log) {
  if (log)
    log->LogDebug(
        "CCorvaneDoc::Upgrade_1_3_5_to_1_3_6() Upgrading project file from version 1.3.5 to "
        "1.3.6.");
  auto root = doc.GetDocumentElement();
  if (root->IsNull()) return;
  auto section = Find(*root, "InstrumentSettings");
  if (section->IsNull()) return;
  auto controller = Find(*section, "TempController");
  if (controller->IsNull()) return;
  // The test is for a prefix, so a longer name that begins with CNI32 is cut to just that, and a
  // plain CNI32 is written back the same.
  if (TextOf(*controller).rfind("CNI32", 0) == 0) controller->SetValue(std::string("CNI32"));
}

// Turns each filter entry into a pair of acquisitions, a light one and its dark frame, because
// exposure and camera values now belong to acquisitions. The Filters section stays, with those
// values moved out of it. Two filters give Acquisition1 to Acquisition4, the odd numbers light and
// the even ones dark.
void CCorvaneDoc::Upgrade_1_3_13_to_1_4_0(XmlDocument& doc, CLogFile* log) {
  if (log)
    log->LogDebug(
        "CCorvaneDoc::Upgrade_1_3_13_to_1_4_0() Upgrading project file from version 1.3.13 to "
        "1.4.0.");
  auto root = doc.GetDocumentElement();
  // Stays an empty pointer when the document has no root, which is why the next test checks the
  // pointer before the node.
  std::unique_ptr<XmlNode> filters;
  if (!root->IsNull()) filters = Find(*root, "Filters");
  if (filters && !filters->IsNull()) {
    auto acquisitions = doc.CreateElement("Acquisitions", "", "");
    int n = 1;
    auto children = filters->GetChildElements();
    for (int i = 0; i < children->GetLength(); ++i) {
      auto filter = children->GetItem(i);
      // Children whose names do not begin with "Filter" are passed over and use up no acquisition
      // numbers.
      if (filter->GetNodeName().rfind("Filter", 0) != 0) continue;
      auto light = doc.CreateElement("Acquisition" + std::to_string(n), "", "");
      auto label = Find(*filter, "Label");
      // Read once here because the dark acquisition's label is built from it further down.
      std::string labelText = label->IsNull() ? "" : TextOf(*label);
      if (!label->IsNull()) {
        SetText(*light, "Label", labelText);
        // The filter's label serves both as the acquisition's own label and as its reference to
        // the filter.
        SetText(*light, "Filter", labelText);
      }
      SetText(*light, "DarkFrame", "0");
      for (const char* name :
           {"Exposure", "Binning", "CCDGain", "EMGain", "GateTime", "NumGates", "FoV"}) {
        auto value = Find(*filter, name);
        if (value->IsNull()) continue;
        // Taken out of the filter before it is appended, so the value is moved rather than
        // duplicated. A value the filter lacks is left out of the acquisition too.
        value->Detach();
        light->AppendChild(*value);
      }
      acquisitions->AppendChild(*light);

      auto dark = doc.CreateElement("Acquisition" + std::to_string(n + 1), "", "");
      // Copied only after the light one is complete, so the dark frame gets the same exposure,
      // gain and filter. The two lines below then give it its own label and flag: a filter
      // labelled R yields R and R_DARK, both with Filter R.
      CopyChildren(doc, *light, *dark);
      SetText(*dark, "Label", labelText + "_DARK");
      SetText(*dark, "DarkFrame", "TRUE");
      acquisitions->AppendChild(*dark);
      // Advances past the pair, so the next filter starts at an odd number again.
      n += 2;
    }
    // Attached once after the loop, so the root gets a single Acquisitions element, empty if no
    // child qualified.
    root->AppendChild(*acquisitions);
  }
  platform::GetPrompt().Notify(
      "Due to new filter/acquisition configuration method, previously configured schedules have "
      "been cleared. See release notes for details.",
      "ATTENTION", platform::MB_OK | platform::MB_ICONINFORMATION);
}
