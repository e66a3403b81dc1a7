#pragma once
// An ordered, named list of schedule items; each names an acquisition by
// its label and the second at which it starts. The project holds three:
// the pre-schedule (run once when the observing window opens), the
// schedule (cycled round robin while it stays open) and the post-schedule
// (run once after it closes).
//
// Not thread-safe: the document's queues live on the UI thread, the
// scheduler's copies on the running mode thread.
#include <string>
#include <vector>

#include "appbase/util/Types.h"

class CAcquisitionList;
class XmlDocument;

struct SCHEDULE_ITEM {
  std::string acquisition;
  // -1: start as soon as the previous item has finished (free run);
  // 0 to 59: the second of the minute (synchronized).
  int StartTime = -1;
  bool operator==(const SCHEDULE_ITEM&) const = default;
  // A start time the editor makes; a hand-edited file may hold others.
  bool HasValidStartTime() const { return StartTime == -1 || (StartTime >= 0 && StartTime <= 59); }
};

// Element names of the three queues in the project file.
inline constexpr const char kScheduleElement[] = "Schedule";
inline constexpr const char kPreScheduleElement[] = "SchedulePre";
inline constexpr const char kPostScheduleElement[] = "SchedulePost";
// Their names in the program.
inline constexpr const char kScheduleName[] = "Schedule";
inline constexpr const char kPreScheduleName[] = "PreSchedule";
inline constexpr const char kPostScheduleName[] = "PostSchedule";

class CScheduleQueue {
 public:
  CScheduleQueue() = default;
  explicit CScheduleQueue(std::string name) : m_name(std::move(name)) {}
  virtual ~CScheduleQueue() = default;
  CScheduleQueue(const CScheduleQueue&) = default;
  CScheduleQueue& operator=(const CScheduleQueue&) = default;

  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetName() const { return m_name; }
  int GetCount() const { return static_cast<int>(m_items.size()); }
  void AddItem(const SCHEDULE_ITEM& item) { m_items.push_back(item); }
  void AddItem(const std::string& acquisition, int startTime) {
    m_items.push_back({acquisition, startTime});
  }
  void RemoveAllItems() { m_items.clear(); }
  // Index operations take 0 to count - 1; outside, an empty item.
  SCHEDULE_ITEM GetItem(int index) const;
  std::string GetAcquisition(int index) const { return GetItem(index).acquisition; }
  int GetStartTime(int index) const { return GetItem(index).StartTime; }
  int GetCurrentIndex() const { return m_current; }

  // Round robin: the item after the last one handed out, item 0 after the
  // last. An empty queue gives an item with an empty label and -1.
  SCHEDULE_ITEM GetNextItem();
  // TRUE when the last item handed out is the last one (also when empty).
  BOOL IsAtLastItem() const { return m_current == GetCount() - 1 ? TRUE : FALSE; }
  void Reset() { m_current = -1; }

  // Removes every item of that acquisition label; TRUE when any went.
  BOOL RemoveAcquisition(const CAcquisitionList& list, const std::string& label);
  // Removes every item whose acquisition uses the filter or is not in
  // the list; TRUE when any went.
  BOOL RemoveFilter(const CAcquisitionList& list, const std::string& filter);

  // The section `element` of the project file ("ScheduleItem1" ... with
  // "Acquisition" and "StartTime"). Loading replaces the items; the name
  // and the current index stay.
  void SerializeXML(const std::string& element, XmlDocument& doc, BOOL save);

  const std::vector<SCHEDULE_ITEM>& Items() const { return m_items; }

 private:
  std::string m_name;
  int m_current = -1;
  std::vector<SCHEDULE_ITEM> m_items;
};
