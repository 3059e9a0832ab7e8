// The compiler check of printf-style format strings for the program's own formatting functions.
#pragma once

// On Windows the program formats with MinGW's C99 printf (%zu, %lld and the C99 forms of
// floating-point numbers), not Microsoft's, so the format strings are checked against that.
#ifdef __MINGW32__
#define BRINDLE_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define BRINDLE_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#endif
