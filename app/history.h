#pragma once
// The views the user has left by a pan or a zoom, for undo, and those left by undo, for
// redo. A record keeps the view's four numbers, its centre as decimal text (to the deep
// engine's digits) and the depth it was shown at, so a view comes back exactly as it was.

#include <cstddef>
#include <deque>
#include <string>

#include "model/position.h"

struct ViewRecord {
  Position view;
  int depth;
  std::string centreRe;
  std::string centreIm;
};

class ViewHistory {
 public:
  // The oldest records go first beyond this many.
  static constexpr std::size_t kCapacity = 4096;

  // Called before a view change with the view it leaves; a new change forgets the redo list.
  void Record(const ViewRecord& left);
  // The view to return to, with current kept for Redo; false (and nothing changed) when
  // nothing is left to undo.
  bool Undo(const ViewRecord& current, ViewRecord& restore);
  // The view an Undo left, with current kept for Undo; false when nothing is left to redo.
  bool Redo(const ViewRecord& current, ViewRecord& restore);

  std::size_t UndoCount() const { return undo_.size(); }
  std::size_t RedoCount() const { return redo_.size(); }

 private:
  static void Push(std::deque<ViewRecord>& records, const ViewRecord& record);
  // Undo and Redo alike: the newest record of from is restored, and current goes to to.
  static bool Move(std::deque<ViewRecord>& from, std::deque<ViewRecord>& to, const ViewRecord& current,
                   ViewRecord& restore);
  std::deque<ViewRecord> undo_;
  std::deque<ViewRecord> redo_;
};
