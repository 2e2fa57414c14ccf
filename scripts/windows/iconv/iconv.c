/* UTF-8 and UTF-16 conversion behind the POSIX iconv interface. It stops as POSIX says: E2BIG
 * before a character that does not fit, EILSEQ at an invalid sequence, EINVAL at a sequence
 * cut by the end of the input, each time with the pointers just before that character, so a
 * caller that grows its buffer and calls again (as Poppler does) loses nothing. UTF-8 is read
 * strictly (no overlong forms, no surrogates, nothing past U+10FFFF), and so is UTF-16 (no
 * unpaired surrogate). No byte order mark is read or written: the UTF-16 names carry the
 * order. */
#include "iconv.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

enum Encoding { ENC_UTF8, ENC_UTF16LE, ENC_UTF16BE, ENC_UNKNOWN };

struct Converter
{
    enum Encoding from;
    enum Encoding to;
};

/* Names compared as glibc does: case and the punctuation between the parts ignored. */
static int sameName(const char* given, const char* known)
{
    for (;;) {
        while (*given == '-' || *given == '_')
            ++given;
        while (*known == '-')
            ++known;
        if (*given == '\0' || *known == '\0')
            return *given == '\0' && *known == '\0';
        if (toupper((unsigned char)*given) != *known)
            return 0;
        ++given;
        ++known;
    }
}

static enum Encoding encodingNamed(const char* name)
{
    if (sameName(name, "UTF-8"))
        return ENC_UTF8;
    if (sameName(name, "UTF-16LE"))
        return ENC_UTF16LE;
    if (sameName(name, "UTF-16BE"))
        return ENC_UTF16BE;
    return ENC_UNKNOWN;
}

iconv_t iconv_open(const char* tocode, const char* fromcode)
{
    struct Converter* c;
    enum Encoding from = encodingNamed(fromcode);
    enum Encoding to = encodingNamed(tocode);
    if (from == ENC_UNKNOWN || to == ENC_UNKNOWN) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    c = (struct Converter*)malloc(sizeof *c);
    if (c == NULL) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    c->from = from;
    c->to = to;
    return c;
}

int iconv_close(iconv_t cd)
{
    free(cd);
    return 0;
}

/* Reads one character; returns the bytes it took, or 0 with errno set. */
static size_t readUtf8(const unsigned char* in, size_t left, unsigned long* code)
{
    size_t length, i;
    unsigned long c = in[0];
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        c &= 0x07;
    } else {
        errno = EILSEQ;
        return 0;
    }
    for (i = 1; i < length; ++i) {
        if (i == left) {
            errno = EINVAL;
            return 0;
        }
        if ((in[i] & 0xC0) != 0x80) {
            errno = EILSEQ;
            return 0;
        }
        c = (c << 6) | (in[i] & 0x3F);
        /* The first two bytes settle whether the form is overlong, a surrogate or too large,
         * so a cut sequence that no further byte could make valid is invalid, not cut. */
        if (i == 1 && ((length == 3 && c < 0x20) || (length == 3 && c >= 0x360 && c < 0x380) ||
                       (length == 4 && (c < 0x10 || c >= 0x110)))) {
            errno = EILSEQ;
            return 0;
        }
    }
    *code = c;
    return length;
}

static size_t writeUtf8(unsigned long code, unsigned char* out)
{
    if (code < 0x80) {
        out[0] = (unsigned char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (unsigned char)(0xC0 | (code >> 6));
        out[1] = (unsigned char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (code >> 12));
        out[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (code >> 18));
    out[1] = (unsigned char)(0x80 | ((code >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (code & 0x3F));
    return 4;
}

static unsigned long unit16(const unsigned char* in, int bigEndian)
{
    return bigEndian ? ((unsigned long)in[0] << 8) | in[1] : ((unsigned long)in[1] << 8) | in[0];
}

static size_t readUtf16(const unsigned char* in, size_t left, int bigEndian, unsigned long* code)
{
    unsigned long first, second;
    if (left < 2) {
        errno = EINVAL;
        return 0;
    }
    first = unit16(in, bigEndian);
    if (first < 0xD800 || first > 0xDFFF) {
        *code = first;
        return 2;
    }
    if (first > 0xDBFF) {
        errno = EILSEQ;
        return 0;
    }
    if (left < 4) {
        errno = EINVAL;
        return 0;
    }
    second = unit16(in + 2, bigEndian);
    if (second < 0xDC00 || second > 0xDFFF) {
        errno = EILSEQ;
        return 0;
    }
    *code = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    return 4;
}

static void putUnit16(unsigned long unit, int bigEndian, unsigned char* out)
{
    out[bigEndian ? 0 : 1] = (unsigned char)(unit >> 8);
    out[bigEndian ? 1 : 0] = (unsigned char)(unit & 0xFF);
}

static size_t writeUtf16(unsigned long code, int bigEndian, unsigned char* out)
{
    if (code < 0x10000) {
        putUnit16(code, bigEndian, out);
        return 2;
    }
    code -= 0x10000;
    putUnit16(0xD800 + (code >> 10), bigEndian, out);
    putUnit16(0xDC00 + (code & 0x3FF), bigEndian, out + 2);
    return 4;
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft)
{
    const struct Converter* c = (const struct Converter*)cd;
    /* There is no shift state to reset or flush. */
    if (inbuf == NULL || *inbuf == NULL)
        return 0;
    while (*inbytesleft > 0) {
        const unsigned char* in = (const unsigned char*)*inbuf;
        unsigned char encoded[4];
        unsigned long code = 0;
        size_t taken, made, i;
        if (c->from == ENC_UTF8)
            taken = readUtf8(in, *inbytesleft, &code);
        else
            taken = readUtf16(in, *inbytesleft, c->from == ENC_UTF16BE, &code);
        if (taken == 0)
            return (size_t)-1;
        if (c->to == ENC_UTF8)
            made = writeUtf8(code, encoded);
        else
            made = writeUtf16(code, c->to == ENC_UTF16BE, encoded);
        if (outbuf == NULL || *outbuf == NULL || made > *outbytesleft) {
            errno = E2BIG;
            return (size_t)-1;
        }
        for (i = 0; i < made; ++i)
            (*outbuf)[i] = (char)encoded[i];
        *outbuf += made;
        *outbytesleft -= made;
        *inbuf += taken;
        *inbytesleft -= taken;
    }
    return 0;
}
