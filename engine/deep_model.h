#pragma once
// The deep engine: the explorer's progressive engine for views that long double can no
// longer resolve. Every pixel is perturbed about one MPFR reference orbit (deep/): it
// keeps its delta z from the reference value Z(m), its reference index m, its count and
// whether it is alive between frames, so the picture deepens one iteration at a time as
// in the other engines.
//
// What the window shows lives in `picture`, an engine of the delta type whose z holds each
// pixel's full value Z(m) + z, so the engine's own Draw paints it in the explorer's
// colours. The perturbation state lives in `deltas`, a second engine of the same size
// whose z holds the deltas and whose counts hold m: Pan and Zoom move both with the same
// code, so every kept pixel keeps its state to the bit. A third, `slopes`, holds each
// pixel's derivative D' = dW/dc x unit (unit the view's DerivativeUnit) in its z and its
// certification in its counts, its alive flags following the picture's. A fourth, `peaks`,
// holds in its zRe the largest |D'|^2 of each pixel's orbit so far, kept across advances.
//
// Counts are certified as the renderer's are: each advance judges the whole orbit's
// largest |D'| at the count it reached, however many advances that orbit took. One that
// takes a pixel past what CountIsCertain vouches for marks the pixel unchecked; Certify computes
// such pixels again with the renderer's ladder (deep/certify.h) at the view's depth, and
// a pixel is drawn with its perturbed count until then. A pixel whose perturbed orbit
// escaped where the ladder's did not is moved on by the ladder alone from then on.
//
// The pixels' offsets from the reference are span * (k - size / 2 + offset) / size in long
// double, rounded once to T, offset being where the view's centre lies from the reference
// in pixels (a dyadic number: pans add whole pixels, zooms by two double or halve it). A
// view whose centre is its reference therefore maps its pixels as the renderer does.

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "deep/certify.h"
#include "deep/perturb.h"
#include "deep/reference.h"
#include "deep/skip_table.h"
#include "engine/mandel_model.h"

// A point of the plane to any precision, as decimal text.
struct DecimalPoint {
  std::string re;
  std::string im;
};

template <typename T>
class DeepModel final {
 public:
  MandelModel<T> picture;  // full values, alive, dirty, counts, counters, colours, the view
  MandelModel<T> deltas;   // zRe, zIm: the deltas; iterCount: the reference index m
  MandelModel<T> slopes;   // zRe, zIm: D'; iterCount: the certification; alive: the picture's
  MandelModel<T> peaks;    // zRe: the largest |D'|^2 so far (NaN once it overflowed); the rest unused

  // A view of width x height pixels centred exactly on centre (decimal text), whose long
  // double rounding and spans the four values give. memory as for MandelModel.
  DeepModel(int width, int height, const DecimalPoint& centre, long double centerRe, long double centerIm,
            long double spanRe, long double spanIm, PixelMemory memory = PixelMemory());
  DeepModel(const DeepModel&) = delete;
  DeepModel& operator=(const DeepModel&) = delete;

  // As MandelModel's: Jump(n) takes every alive pixel below n to n (or its escape),
  // Step advances every due pixel by one iteration, Draw and ReDraw paint the picture.
  void Jump(int n);
  void Step();
  // Jump in parts: PrepareJump(n) does the serial work (the reference to n and its skip
  // table), JumpBand(n, ...) the rows [firstRow, endRow); over every row once, then
  // picture.curIter = n, they leave what Jump(n) leaves, to the bit.
  void PrepareJump(int n);
  void JumpBand(int n, int firstRow, int endRow);
  void Draw(SDL_Surface*& screen) { picture.Draw(screen); }
  void ReDraw(SDL_Surface*& screen) { picture.ReDraw(screen); }
  // Restarts every pixel; the reference moves to the view's centre first when the view
  // has moved off it, or is computed again when the depth needs more bits.
  void Clear();
  // The lowest escape count known or found on the sampled border below limit, or 0: the
  // pixels the long double probe samples, perturbed.
  int GetVisIter(int limit);
  // As MandelModel's; the reference stays where it is while the view stays near it.
  void Pan(float dx, float dy);
  void PanPixels(int sx, int sy);
  void Zoom(float factor);
  // Makes the view centred exactly on centre with these spans current, every pixel
  // restarted.
  void SetView(const DecimalPoint& centre, long double centerRe, long double centerIm, long double spanRe,
               long double spanIm);

  // Computes again, with the renderer's ladder, the counts that CountIsCertain cannot vouch
  // for, to the view's depth (the larger of curIter and targetIter), for about seconds (a
  // pixel begun is finished; the team shares them; the ladder, built off this thread, is
  // waited for within them): every pixel marked since the last call, and those found
  // alive before whose path is uncertain, once the depth has doubled since (atRest: once
  // it has grown at all). After a call that finishes atRest (and does not leave
  // CertifyWaits), every count is the renderer's certified count at that depth. True
  // when a pixel changed (it is marked for ReDraw) or the pixels restarted.
  bool Certify(double seconds, bool atRest);
  // Whether the last Certify stopped for want of the ladder, which is still being built:
  // a later call computes the pixels it left.
  bool CertifyWaits() const { return waitsForLadder_; }
  // The unit of the derivatives the slopes hold.
  long double DerivativeUnitNow() const;

  // The view's centre to as many digits as its depth needs: the reference's own text while
  // the view is centred on it.
  DecimalPoint Centre() const;
  // The reference orbit's precision in bits, and its centre.
  long ReferenceBits() const { return bits_; }
  const DecimalPoint& ReferenceCentre() const { return reference_; }
  // Values of the reference orbit computed so far.
  int ReferenceLength() const { return orbit_.Length(); }

  // Hands the picture's block of per-pixel arrays on, as MandelModel::ReleaseMemory.
  PixelMemory ReleaseMemory() { return picture.ReleaseMemory(); }

  // The bytes a view of this size takes besides the reference, per pixel.
  static size_t BytesPerPixel();

 private:
  // The reference at centre, at the bits the depth needs (or minBits, if more); the orbit
  // starts anew.
  void MoveReference(const DecimalPoint& centre, long minBits = 0);
  // The reference's bits follow its own sensitivity, as the renderer's do: an orbit whose
  // derivative dZ/dC has outgrown its bits is computed again with enough, to the same
  // length, and every pixel restarts (what they computed followed another orbit). True
  // when it did.
  bool TrustReference();
  // Extends the orbit to limit (or its escape) and the delta-type copy with it.
  void ExtendReference(int limit);
  // The same in pieces while deadline is not past (one piece at least); true once the
  // orbit reaches limit or its escape.
  bool ExtendReferenceUntil(int limit, std::chrono::steady_clock::time_point deadline);
  // The skip table for the orbit as far as it goes now.
  const SkipTable<T>& Skips();
  // The offsets of every column and row from the reference, into deltas.cRe and cIm, and
  // exactly into offsetsRe_ and offsetsIm_; the rows' certainty thresholds with them.
  void MapOffsets();
  // The largest modulus of any pixel's offset: the view's corners, farthest from the
  // reference.
  long double LargestOffsetNow() const;
  // Pixel i (at column, row) advanced to limit (or its escape) with its derivative, its
  // state kept and its certainty noted against the row's threshold safe. True when it
  // turned unchecked.
  bool Advance(int i, int column, int row, const SkipTable<T>* skips, T unit, T safe, int limit);
  // Row row's threshold for a pass whose counts are at most limit.
  T RowSafe(int row, long long limit, long double unit) const;
  // Pixel i computed again to limit with the ladder.
  void Settle(int i, int limit, long double unit);
  // The bits the view's depth needs, and whether the view has left the reference's reach.
  long BitsNeeded() const;
  bool FarFromReference() const;
  // Clear of both engines without moving the reference.
  void RestartPixels();
  // After the engines' pan: the view's rounded centre, and the reference moved if it is
  // now out of reach.
  void FollowPan();

  DecimalPoint reference_;
  long bits_ = 0;
  long double offsetRe_ = 0;  // the view's centre from the reference, in pixels
  long double offsetIm_ = 0;
  ReferenceOrbit orbit_;
  std::unique_ptr<ReferenceIterator> iterator_;
  std::vector<T> orbitT_;  // the orbit in the delta type, interleaved
  std::unique_ptr<SkipTable<T>> skips_;
  int skipsLength_ = 0;  // orbit values the table was built from
  int trustedLength_ = 0;  // orbit values the sensitivity was last checked on
  std::vector<long double> offsetsRe_, offsetsIm_;  // the pixels' exact offsets
  // Per row: a largest |D'|^2 below which every pixel of the row is certain, so that the
  // full test runs only above it.
  std::vector<T> rowSafe_;
  std::vector<long double> rowLargest_;  // per row: the largest modulus of its offsets
  // The ladder with its own copy of the orbit, which it reads (beside the team, too) while
  // the engine's grows. It is built off the frame's thread, so that no frame waits for the
  // long double rung's skip table or the multi-double orbit: Certify begins its pixels
  // once both are there.
  struct LadderBuild {
    ReferenceOrbit orbit;  // declared first, so the ladder goes first
    std::unique_ptr<PixelLadder<T>> ladder;  // set by the build's thread once ready
    std::atomic<bool> dropped{false};  // no longer wanted: the build stops
  };
  // Starts building the ladder on the orbit as it is now; DropLadder lets a build go
  // without waiting for it.
  void BuildLadder();
  void DropLadder();
  // Whether the ladder is built and its rungs can start, waiting until deadline at most.
  bool LadderReady(std::chrono::steady_clock::time_point deadline);
  std::shared_ptr<LadderBuild> ladder_;
  std::future<void> ladderBuilt_;  // valid while the build's thread has not been joined
  std::vector<std::future<void>> droppedBuilds_;  // joined as they end, or by the destructor
  bool waitsForLadder_ = false;
  bool unchecked_ = false;  // some pixel may be unchecked
  int recheckAt_ = INT_MAX;  // the depth at which a checked pixel is due again, at the least
  int restedAt_ = -1;  // the depth at which Certify last left nothing at rest
};

extern template class DeepModel<double>;
extern template class DeepModel<long double>;
