#include "app/history.h"

void ViewHistory::Push(std::deque<ViewRecord>& records, const ViewRecord& record) {
  if (records.size() >= kCapacity) records.pop_front();
  records.push_back(record);
}

void ViewHistory::Record(const ViewRecord& left) {
  Push(undo_, left);
  redo_.clear();
}

bool ViewHistory::Undo(const ViewRecord& current, ViewRecord& restore) {
  if (undo_.empty()) return false;
  restore = undo_.back();
  undo_.pop_back();
  Push(redo_, current);
  return true;
}

bool ViewHistory::Redo(const ViewRecord& current, ViewRecord& restore) {
  if (redo_.empty()) return false;
  restore = redo_.back();
  redo_.pop_back();
  Push(undo_, current);
  return true;
}
