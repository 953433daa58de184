#pragma once
// Linear skips over the reference orbit (bivariate linear approximation).
//
// While a pixel's delta z is tiny beside Z(m), the square in z' = 2 Z(m) z + z^2 + c is
// below the type's rounding and l steps act linearly: z(n+l) = A z(n) + B c. A single
// step has A = 2 Z(m), B = 1 and is linear while |z| < R = u |2 Z(m)| (u the unit
// roundoff), which also keeps the pixel within a rounding of the reference, so no escape
// can happen inside a skip. Two consecutive skips x then y merge into A = Ay Ax,
// B = Ay Bx + By, valid while |z| < min(Rx, (Ry - |Bx| cMax) / |Ax|), cMax bounding |c|.
//
// A pixel's derivative D = dz/dc goes through a skip as D' = A D + B. Its modulus at the
// steps inside is at most maxA |D| + maxB: for one step maxA = |A|, maxB = |B|, and x then
// y give maxA = max(maxAx, maxAy |Ax|), maxB = max(maxBx, maxAy |Bx| + maxBy).
//
// Level j holds the skips of 2^j steps that start at m = 1 + k 2^j, for every such block
// that ends at or before the orbit's last value. Single steps are not stored: a plain
// perturbed step costs the same.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T>
struct Skip {
  T ar, ai;  // A
  T br, bi;  // B
  T radius;  // valid while |z| < radius (0: never)
  T maxA, maxB;
};

// The coefficients alone: a pixel reads a block's radius first, and its coefficients
// only when it takes the skip, so the radii are kept apart and dense in the cache.
template <typename T>
struct SkipCoefficients {
  T ar, ai, br, bi;
  T maxA, maxB;
};

template <typename T>
struct SkipLevel {
  std::vector<T> radius;
  std::vector<SkipCoefficients<T>> coefficients;
  size_t size() const { return radius.size(); }
};

template <typename T>
class SkipTable {
 public:
  // orbit holds Z(0..length-1) as interleaved real and imaginary parts.
  SkipTable(const T* orbit, int length, T cMax);
  SkipTable(const SkipTable&) = delete;
  SkipTable& operator=(const SkipTable&) = delete;
  SkipTable(SkipTable&&) = default;
  SkipTable& operator=(SkipTable&&) = default;

  // Levels 1 .. LevelCount(); level j's entry k starts at m = 1 + k * 2^j.
  int LevelCount() const { return static_cast<int>(levels_.size()); }
  const SkipLevel<T>& Level(int j) const { return levels_[static_cast<size_t>(j - 1)]; }
  // No entry's radius is this large: a delta at least this big cannot skip anywhere.
  T MaxRadius() const { return maxRadius_; }
  // For each m of the orbit, the largest radius of the skips that start there (0 where
  // none does): a delta at least this big cannot skip from m.
  const T* RadiusFrom() const { return radiusFrom_.data(); }
  // The same for one m, 0 beyond the orbit the table was made for.
  T RadiusFrom(int m) const { return static_cast<size_t>(m) < radiusFrom_.size() ? radiusFrom_[static_cast<size_t>(m)] : T(0); }
  // For one m, the longest level of the skips that start there with a radius above 0 (0
  // where none does, and beyond the orbit): no longer skip from m is ever valid. Radii
  // shrink with the level, so every level up to it has one.
  int TopLevelFrom(int m) const { return static_cast<size_t>(m) < topLevelFrom_.size() ? topLevelFrom_[static_cast<size_t>(m)] : 0; }
  // A level's arrays as plain pointers.
  struct LevelArrays {
    const T* radius;
    const SkipCoefficients<T>* coefficients;
    size_t size;
  };
  // Level j's arrays at index j, for the pixels' search: read through the vectors, each
  // level cost two more dependent loads (a twentieth of the first pass).
  const LevelArrays* Arrays() const { return arrays_.data(); }
  size_t EntryCount() const;
  size_t Bytes() const {
    return EntryCount() * (sizeof(T) + sizeof(SkipCoefficients<T>)) + radiusFrom_.size() * sizeof(T);
  }

 private:
  std::vector<SkipLevel<T>> levels_;
  T maxRadius_ = 0;
  std::vector<T> radiusFrom_;
  std::vector<uint8_t> topLevelFrom_;
  std::vector<LevelArrays> arrays_;  // into levels_, whose buffers stay where they are when moved
};

extern template class SkipTable<double>;
extern template class SkipTable<long double>;
