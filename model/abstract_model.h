#pragma once
// The single object through which the shell reaches the escape-time engine. It owns at
// most one engine, of the precision the current view needs, and re-selects that
// precision before most operations, so a view that has grown too small for its type
// moves into a finer engine at the next such call (and back again when zoomed out).

#include <SDL.h>

#include "engine/deep_model.h"
#include "engine/mandel_model.h"
#include "model/position.h"
#include "model/precision.h"
#include "model/view_text.h"

// A Jump made in bands of rows between frames: BeginJump (or BeginCatchUp), JumpBand over
// every row once, then FinishJump leaves the engine as Jump (or CatchUp) would, to the bit.
struct JumpPlan {
  char precision;  // the engine the plan was made for; bands for another do nothing
  int target;
  int probe;  // the probe's answer before the first band
};

class AbstractModel {
 public:
  MandelModel<float>* floatModel;
  MandelModel<double>* doubleModel;
  MandelModel<long double>* longDoubleModel;
  // The deep engine while precision is 'p', with double or long double deltas.
  DeepModel<double>* deepDoubleModel;
  DeepModel<long double>* deepLongDoubleModel;
  char precision;  // 'f', 'd', 'l' or 'p' for the live engine; '0' before the first
  int floatBits;
  int doubleBits;
  int width;
  int height;
  Position pos;  // the last view known to the facade
  // pos's centre to any precision, as decimal text: what a deep engine is built on.
  DecimalPoint centre;

  AbstractModel(int width, int height, Position pos);
  // A view whose centre is known beyond long double: exactCentre, of which pos's centre is
  // the rounding.
  AbstractModel(int width, int height, Position pos, DecimalPoint exactCentre);
  AbstractModel(const AbstractModel&) = delete;
  AbstractModel& operator=(const AbstractModel&) = delete;
  ~AbstractModel();

  // The precision letter the given view needs: 'f', 'd' or 'l'.
  char GetPrecisionRequirement(int width, int height, Position pos);
  // Switches to the engine of letter ('0': the one the current view needs). The stored
  // size and view are used; a switch builds a fresh engine from the view alone.
  void SetPrecision(char letter, int width, int height);
  void SetPrecision(char letter);
  // The live engine's view, or pos when none is live.
  Position GetPos();
  // The view's centre as decimal text: the deep engine's, else that of GetPos's centre.
  DecimalPoint GetCentre();
  // The deep engine's reference bits, or 0 when another engine is live.
  long GetReferenceBits();
  // What the caption and a save show of the view at this iteration.
  ViewState State(int iteration);
  // Whether a view needs the deep engine at this size: long double cannot tell its
  // neighbouring pixels apart.
  static bool NeedsDeep(int width, int height, const Position& view);

  void Step();
  void Jump(int n);
  void CatchUp();
  // Jump(n) and CatchUp() in parts: the re-selection and the probe now, the rows later.
  JumpPlan BeginJump(int n);
  JumpPlan BeginCatchUp();
  void JumpBand(const JumpPlan& plan, int firstRow, int endRow);
  void FinishJump(const JumpPlan& plan);
  // The deep engine's Certify (engine/deep_model.h); the other engines' counts need none.
  bool Certify(double seconds, bool atRest);
  void Zoom(float factor);
  void Pan(float dx, float dy);
  // Pan by whole pixels, the new centre exactly the old view's c of that pixel.
  void PanPixels(int sx, int sy);
  // Makes view the current one, restarted from iteration 0: the live engine cleared there,
  // or a fresh engine when the view needs another precision. exactCentre, when given and
  // when it rounds to view's centre, is the centre's decimal text for a deep engine.
  void SetView(Position view, const DecimalPoint* exactCentre = nullptr);
  void Clear();
  void Draw(SDL_Surface*& screen);
  void ReDraw(SDL_Surface*& screen);
  int GetVisIter(int limit);
  int GetCurIter();
  int GetColorID();
  void SetColors(int n);
  void ChangeColors();
  // Paints with the smooth colouring while colors is set, in this engine and the next
  // ones; null returns to the scheme of the colour index. colors must outlive the facade.
  void SetContinuous(const ContinuousColors* colors);
  const ContinuousColors* GetContinuous() const { return continuous; }

 private:
  // Destroys the live engine, keeping its arrays' block in spareMemory for the next.
  void ReleaseEngine();
  // Calls op on the live engine; does nothing when none is live.
  template <typename Op>
  void WithEngine(Op op);
  // Builds the engine of letter for pos and centre.
  void BuildEngine(char letter);
  // Keeps centre on the view's centre when an engine of long double or less has moved it.
  void FollowCentre();
  // The view a zoom or pan started from, to return to when the deep engine it asks for
  // cannot be held.
  void RememberView();

  PixelMemory spareMemory;
  const ContinuousColors* continuous = nullptr;
  Position lastView;
  DecimalPoint lastCentre;
  bool haveLastView = false;
};
