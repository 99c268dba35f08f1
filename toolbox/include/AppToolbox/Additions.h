// Additions.h: how AppToolbox's public headers declare the operations it adds to the
// platform's classes.
//
// An operation is a C++ function in a namespace named after its category
// (FoundationsAdditions, AppAddition), receiver first, named after its selector with every
// ':' turned into '_' (`find:andReplaceAll:` is `find_andReplaceAll_`). The bundle registers
// each one with its class when it is loaded, so every object in the process answers it by
// message, from C++ (ps::send), from C (the runtime's C face) or through the functions these
// headers declare:
//
//   #include <AppToolbox/NSStringAdditions.h>
//   NSMutableArray *lines = FoundationsAdditions::lines(text);  // [text lines]
//
// Outside the bundle each declaration is an inline function that sends its message, so a
// host that loaded AppToolbox with dlopen calls it without linking anything; a host
// subclass's override of the operation is the one that answers. Sent to nil, an operation
// answers nil, 0 or NO. Class-side operations take the class as their receiver:
//
//   NSString *s = FoundationsAdditions::stringWithTextFile_encoding_(NSMutableString::class_(), path, enc);
//
// Inside the bundle the same declarations are the operations themselves.
#pragma once

#include <Foundation/Foundation.h>

#if defined(APPTOOLBOX_BUILDING)
#define APPTOOLBOX_OPERATION
#define APPTOOLBOX_SENDS(R, ...) ;
#else
#define APPTOOLBOX_OPERATION inline
#define APPTOOLBOX_SENDS(R, ...) \
  { return ps::send<R>(__VA_ARGS__); }
#endif
