/* Checks the MinGW iconv against this machine's own (glibc's) before the toolchain takes it:
 * built natively with its functions renamed to shim_*, it converts random and broken UTF-8 and
 * UTF-16 both ways through whole and too small output buffers, and every result (the return
 * value, errno, the bytes taken and made) must be glibc's. One difference is meant: glibc calls
 * any UTF-8 tail cut by the end of the input incomplete (EINVAL), even one that no further byte
 * could make valid (F5, or E0 80), which this iconv calls invalid (EILSEQ); and where a character
 * is both invalid and too large for the room left, either answer stops at the same place, and
 * glibc gives one or the other by the lead byte. */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

iconv_t shim_iconv_open(const char* tocode, const char* fromcode);
size_t shim_iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf,
                  size_t* outbytesleft);
int shim_iconv_close(iconv_t cd);

struct Result
{
    size_t returned;
    int error;
    size_t taken;
    size_t made;
    unsigned char out[512];
};

typedef size_t (*Convert)(iconv_t, char**, size_t*, char**, size_t*);

static void run(Convert convert, iconv_t cd, const unsigned char* in, size_t length, size_t room,
                struct Result* r)
{
    char* inPointer = (char*)in;
    size_t inLeft = length;
    char* outPointer = (char*)r->out;
    size_t outLeft = room;
    memset(r->out, 0, sizeof r->out);
    errno = 0;
    r->returned = convert(cd, &inPointer, &inLeft, &outPointer, &outLeft);
    r->error = r->returned == (size_t)-1 ? errno : 0;
    r->taken = length - inLeft;
    r->made = room - outLeft;
}

static unsigned long next = 1;
static unsigned random15(void)
{
    next = next * 1103515245 + 12345;
    return (unsigned)(next / 65536) % 32768;
}

/* Bytes near the edges of the forms: lead bytes, continuations, surrogate and range limits. */
static void randomInput(int utf8, unsigned char* in, size_t length)
{
    static const unsigned char utf8Bytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                              0xC0, 0xC1, 0xC2, 0xD0, 0xDF, 0xE0, 0xE1, 0xED,
                                              0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF, 0x00, 0xB0};
    static const unsigned char utf16High[] = {0x00, 0x04, 0xD7, 0xD8, 0xDB, 0xDC,
                                              0xDF, 0xE0, 0xFF, 0x30, 0xD9, 0xDD};
    size_t i;
    for (i = 0; i < length; ++i) {
        if (utf8)
            in[i] = utf8Bytes[random15() % sizeof utf8Bytes];
        else
            in[i] =
                (i % 2 == 1) ? utf16High[random15() % sizeof utf16High] : (unsigned char)random15();
    }
}

int main(void)
{
    static const char* const pairs[][2] = {
        {"UTF-16LE", "UTF-8"}, {"UTF-8", "UTF-16LE"}, {"UTF-16BE", "UTF-8"}, {"UTF-8", "UTF-16BE"}};
    unsigned char in[64];
    int failures = 0;
    long cases = 0;
    size_t p;
    if (shim_iconv_open("UTF-8", "KOI8-R") != (iconv_t)-1 || errno != EINVAL) {
        printf("FAIL: an encoding it does not know must fail to open with EINVAL\n");
        ++failures;
    }
    for (p = 0; p < sizeof pairs / sizeof pairs[0]; ++p) {
        iconv_t ours = shim_iconv_open(pairs[p][0], pairs[p][1]);
        iconv_t glibc = iconv_open(pairs[p][0], pairs[p][1]);
        int utf8 = strcmp(pairs[p][1], "UTF-8") == 0;
        int round;
        if (ours == (iconv_t)-1 || glibc == (iconv_t)-1) {
            printf("FAIL: %s from %s does not open\n", pairs[p][0], pairs[p][1]);
            return 1;
        }
        for (round = 0; round < 20000 && failures < 10; ++round) {
            size_t length = 1 + random15() % sizeof in;
            size_t room = round % 3 == 0 ? random15() % 16 : sizeof((struct Result*)0)->out;
            struct Result a, b;
            randomInput(utf8, in, length);
            run(shim_iconv, ours, in, length, room, &a);
            run(iconv, glibc, in, length, room, &b);
            iconv(glibc, NULL, NULL, NULL, NULL);
            ++cases;
            if (utf8 && a.error == EILSEQ && b.error == EINVAL && length - a.taken < 4)
                b.error = EILSEQ;
            if ((a.error == E2BIG && b.error == EILSEQ) || (a.error == EILSEQ && b.error == E2BIG))
                b.error = a.error;
            if (a.returned != b.returned || a.error != b.error || a.taken != b.taken ||
                a.made != b.made || memcmp(a.out, b.out, a.made) != 0) {
                size_t i;
                ++failures;
                printf("FAIL: %s from %s, room %zu, input", pairs[p][0], pairs[p][1], room);
                for (i = 0; i < length; ++i)
                    printf(" %02X", in[i]);
                printf(": ours returned %zd errno %d took %zu made %zu; glibc %zd errno %d took "
                       "%zu made %zu\n",
                       (ssize_t)a.returned, a.error, a.taken, a.made, (ssize_t)b.returned, b.error,
                       b.taken, b.made);
            }
        }
        shim_iconv_close(ours);
        iconv_close(glibc);
    }
    printf("iconv check: %ld cases, %d differ from glibc\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
