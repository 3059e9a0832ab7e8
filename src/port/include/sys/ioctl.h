// sys/ioctl.h: what the Windows build has of it is in port/posix_windows.h.
#pragma once
#include "port/posix_windows.h"
