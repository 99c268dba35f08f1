// Undesirable.hpp: the debug traces a toolkit function writes when it gives up at a failure
// point ("Undesirable goto; ...") or skips a failed element of a loop ("Undesirable
// continue; ..."). They go to the console through NSLog, only while FoundationDebug() is on,
// and never into the diagnostic log file.
//
//   if (!pool) UNDESIRABLE_GOTO(bail);       // logs this line and function, jumps to bail
//   if (!item) UNDESIRABLE_CONTINUE;         // logs, then continues the enclosing loop
#pragma once

namespace toolbox {

// "Undesirable goto; at line <line> in <function>" while debugging is on.
void undesirableGoto(unsigned long line, const char *function);
// "Undesirable continue; at line <line> in <function>" while debugging is on.
void undesirableContinue(unsigned long line, const char *function);

}  // namespace toolbox

#define UNDESIRABLE_GOTO(label)                             \
  do {                                                      \
    ::toolbox::undesirableGoto(__LINE__, __func__);         \
    goto label;                                             \
  } while (0)

// An if with its own else, so that "if (x) UNDESIRABLE_CONTINUE; else ..." pairs as written
// (a do-while wrapper would take the continue for itself).
#define UNDESIRABLE_CONTINUE                                \
  if (true) {                                               \
    ::toolbox::undesirableContinue(__LINE__, __func__);     \
    continue;                                               \
  } else                                                    \
    (void)0
