// NSException.h: NSException is the C++ exception type declared with the runtime.
#pragma once

#include <Foundation/NSObject.h>
