/*
 * Holds an ordered item list that is read by index, handed out round robin or exchanged with XML.
 * The round-robin position is separate from the items: removing or loading items leaves it alone,
 * so call Reset to start again at item 0.
 */
#include "scheduler/schedule/ScheduleQueue.h"

#include <algorithm>

#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlNodeList.h"
#include "hardware/instrument/XmlValues.h"
#include "scheduler/acquisitions/AcquisitionList.h"

using namespace xmlvalues;

SCHEDULE_ITEM CScheduleQueue::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return m_items[index];
}

SCHEDULE_ITEM CScheduleQueue::GetNextItem() {
  if (m_items.empty()) return {};
  // From -1 the first call yields item 0. The modulo also brings in a position left beyond a
  // shortened list: 4 with 3 items left gives 2.
  m_current = (m_current + 1) % GetCount();
  return m_items[m_current];
}

BOOL CScheduleQueue::RemoveAcquisition(const CAcquisitionList&, const std::string& label) {
  auto n = std::erase_if(m_items, [&](const SCHEDULE_ITEM& i) { return i.acquisition == label; });
  return n > 0 ? TRUE : FALSE;
}

BOOL CScheduleQueue::RemoveFilter(const CAcquisitionList& list, const std::string& filter) {
  auto n = std::erase_if(m_items, [&](const SCHEDULE_ITEM& i) {
    std::string f = list.GetAcquisitionFilter(i.acquisition);
    return f.empty() || f == filter;
  });
  return n > 0 ? TRUE : FALSE;
}

void CScheduleQueue::SerializeXML(const std::string& element, XmlDocument& doc, BOOL save) {
  auto root = doc.GetDocumentElement();
  if (save) {
    auto section = doc.CreateElement(element, "", "");
    for (int i = 0; i < GetCount(); ++i) {
      auto e = doc.CreateElement("ScheduleItem" + std::to_string(i + 1), "", "");
      SetText(*e, "Acquisition", m_items[i].acquisition);
      SetInt(*e, "StartTime", m_items[i].StartTime);
      section->AppendChild(*e);
    }
    root->AppendChild(*section);
    return;
  }
  m_items.clear();
  auto section = Child(*root, element);
  auto children = section->GetChildElements();
  // Items are taken in document order and the number in the element name is not read; the fallback
  // start time is -1, free run.
  for (int i = 0; children && i < children->GetLength(); ++i) {
    auto e = children->GetItem(i);
    SCHEDULE_ITEM item;
    item.StartTime = GetInt(*e, "StartTime", -1);
    item.acquisition = GetText(*e, "Acquisition", "");
    m_items.push_back(item);
  }
}
