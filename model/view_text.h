#pragma once
// The view as text a user can keep: the command that reopens it and the state it shows,
// for the explorer's window caption. The numbers read back exactly.

#include <string>

#include "model/position.h"

// What the caption shows of the explorer's state.
struct ViewState {
  Position view;
  int width;
  int height;
  int iteration;
  char precision;  // 'f', 'd', 'l' or 'p' (deep)
  int colorIndex;
  // A deep view's centre to every digit its depth needs (its imaginary part as the plane
  // has it), and its reference's bits; empty and 0 for other views.
  std::string centerReText = {};
  std::string centerImText = {};
  long referenceBits = 0;
};

// The shortest decimal text, of at most 21 significant digits, that strtold reads back as
// exactly value (21 digits always suffice for the 64-bit significand). -0 keeps its sign.
std::string ExactNumber(long double value);

// The name of the facade's engine letter: "float", "double", "long double", "deep" or
// "no engine".
const char* PrecisionName(char letter);

// "mandelscope -r RE -i IM -z SCALE", with -x and -y when the size is not the default:
// the command that reopens the view.
std::string ExplorerCommand(const ViewState& state);

// "mandelscope-render --re RE --im IM --scale SCALE --width W --height H --iterations N
// --colors SCHEME --precision window": the renderer's command for the same picture, at the
// state's iteration, in the arithmetic the window picks.
// re and im, when not empty, are the centre as decimal text (im the imaginary part itself),
// for a view whose centre has more digits than a long double holds.
std::string RendererCommand(const ViewState& state, const std::string& re = {}, const std::string& im = {});

// "mandelscope -r RE -i IM -z SCALE - iteration N, long double, circus": -i is given what
// -i reads (it stores the negated argument), and -x and -y follow -z when the size is not
// the explorer's default. A deep view shows its centre's text and "deep, B-bit reference".
std::string Caption(const ViewState& state);
