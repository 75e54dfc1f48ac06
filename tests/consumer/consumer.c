/* A program built against the installed libraries, in plain C: it writes a
 * 4 x 2 picture, slices it into 2 x 1 pieces and joins them back. */
#include <stdio.h>
#include <string.h>

#include "mosarel.h"
#include "tessivo.h"

/* Stores the value low byte first, as BMP headers keep their numbers, whatever the byte order of
   the machine. */
static void put32(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

int main(void) {
    /* A row is 4 pixels x 3 bytes = 12 bytes, already a multiple of 4, so it has no padding: 54 +
       24 = 78 bytes in all. */
    unsigned char bmp[54 + 2 * 12];
    memset(bmp, 0, sizeof bmp);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp + 2, sizeof bmp);
    put32(bmp + 10, 54);
    put32(bmp + 14, 40);
    put32(bmp + 18, 4);
    put32(bmp + 22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    /* Seven is odd, so these 24 bytes all differ modulo 256 and a misplaced pixel shows. */
    for (int i = 54; i < (int)sizeof bmp; ++i) bmp[i] = (unsigned char)(i * 7);

    FILE* f = fopen("consumer-src.bmp", "wb");
    if (!f || fwrite(bmp, sizeof bmp, 1, f) != 1 || fclose(f) != 0) return 10;

    if (Parvex(u"consumer-src.bmp", 2, 1, u"") != TESSIVO_OK) return 11;
    if (BMPJoin(u"", 2, 1, u"consumer-out.bmp", 0) != MOSAREL_OK) return 12;

    /* A shorter output ends with code 13; the loop below then compares the pixel rows and leaves
       the header out. */
    unsigned char out[sizeof bmp];
    f = fopen("consumer-out.bmp", "rb");
    if (!f || fread(out, 1, sizeof out, f) != sizeof out) return 13;
    fclose(f);
    for (int y = 0; y < 2; ++y)
        if (memcmp(out + 54 + y * 12, bmp + 54 + y * 12, 12) != 0) return 14;
    puts("consumer: sliced and joined through the installed libraries");
    return 0;
}
