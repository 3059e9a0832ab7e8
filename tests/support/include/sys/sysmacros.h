// Device numbers: makedev is in support/windows_shims.h for the Windows test run.
#pragma once
#include "support/windows_shims.h"
