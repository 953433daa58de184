/*
 * Moves records between two capped stacks, newest at the back: Undo pops undo_ and pushes the
 * current view onto redo_, and Redo does the reverse.
 */
#include "app/history.h"

void ViewHistory::Push(std::deque<ViewRecord>& records, const ViewRecord& record) {
  if (records.size() >= kCapacity) records.pop_front();
  records.push_back(record);
}

void ViewHistory::Record(const ViewRecord& left) {
  Push(undo_, left);
  redo_.clear();
}

bool ViewHistory::Move(std::deque<ViewRecord>& from, std::deque<ViewRecord>& to, const ViewRecord& current,
                       ViewRecord& restore) {
  if (from.empty()) return false;
  // Copied out first, because pop_back destroys the record that back() refers to.
  restore = from.back();
  from.pop_back();
  Push(to, current);
  return true;
}

bool ViewHistory::Undo(const ViewRecord& current, ViewRecord& restore) { return Move(undo_, redo_, current, restore); }

bool ViewHistory::Redo(const ViewRecord& current, ViewRecord& restore) { return Move(redo_, undo_, current, restore); }
