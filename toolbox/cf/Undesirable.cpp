// Undesirable.cpp: the "Undesirable goto / continue" traces.
#include "Undesirable.hpp"

#include <AppToolbox/AppToolbox.h>
#include <Foundation/NSLog.h>

namespace toolbox {

// Both traces print only while FoundationDebug() is on. A null function name prints as "(NULL)",
// so the %s conversion never receives a null pointer.
void undesirableGoto(unsigned long line, const char *function) {
  if (FoundationDebug()) NSLog(CFSTR("Undesirable goto; at line %lu in %s"), line, function ? function : "(NULL)");
}

void undesirableContinue(unsigned long line, const char *function) {
  if (FoundationDebug())
    NSLog(CFSTR("Undesirable continue; at line %lu in %s"), line, function ? function : "(NULL)");
}

}  // namespace toolbox
