#pragma once
// A property every input must keep: when it breaks, the input is a finding, so the run
// stops the way a sanitizer would and the fuzzer saves the input.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                   \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);      \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)
