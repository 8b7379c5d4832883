// The Timing page (CPPScheduler): the timed events of the current entry's schedule, their
// title, action, kind and time, adding and removing them, and the selected event's status.
// Also the time texts this page and the Time Log page use.
#pragma once

#include <cstdint>
#include <string>

#include "pages.h"

namespace keeper {

class CScheduleItem;
class CPPScheduler;

// A time of day in the user's locale (hh:mm:ss and its spellings); false and 0 when the
// text is none.
bool ParseTimeOfDay(const std::string& text, int& seconds);
// Saving parses the control's text; an invalid one shows "The time %1 is invalid" and
// fails the exchange. Loading writes FormatDuration.
void DDX_TimeOfDay(plat::CDataExchange& dx, int controlId, int& seconds);

class CEventCheckListBox : public plat::CWnd {
 public:
  // A toggled check box marks the page modified.
  bool OnChildNotify(uint32_t code) override;
  CPPScheduler* page = nullptr;
};

class CPPScheduler : public CPPParent {
 public:
  explicit CPPScheduler(CAppSettings& settings) : CPPParent(1025, settings) {}
  const char* ClassName() const override { return "CPPScheduler"; }
  bool OnInitDialog() override;
  void Reload() override;
  void DoDataExchange(plat::CDataExchange& dx) override;
  bool OnTimerRefresh() override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnAddEvent();
  void OnRemoveEvent();
  void OnSelchangeEvents();
  void OnEventEdited();
  // Sets the check marks (of every line, or of the item's line only) to the items'
  // enabled bits (check -1) or to check.
  void UpdateCheckMarks(CScheduleItem* item, int check);
  void UpdateEnableStates();

  std::string title;
  int seconds = 0;
  int selection = -1;
  int whenIndex = -1;
  int actionIndex = -1;
  CEventCheckListBox events;

 private:
  CScheduleItem* ItemAt(int line) const;
  int LineCount() const;
  void CommitPage();
  void LoadFromItem(const CScheduleItem& item);
  void StoreIntoItem(CScheduleItem& item) const;
  int MoveLine(int line, const std::string& text);
};

}  // namespace keeper
