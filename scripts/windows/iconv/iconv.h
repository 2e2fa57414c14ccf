/* The iconv interface for MinGW-w64, which has none: Poppler's C++ wrapper converts between
 * UTF-8 and UTF-16 through it, and nothing in the Windows toolchain asks for more, so these
 * are the only encodings it knows (UTF-8, UTF-16LE, UTF-16BE). Any other pair fails to open
 * with EINVAL, as POSIX asks, instead of converting wrongly. */
#ifndef QUORVIX_ICONV_H
#define QUORVIX_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
