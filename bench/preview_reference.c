/* The yardstick of scripts/count-instructions for s65vorschau: its job written plainly in C, with
 * one read of the whole table S65.h, one loop that takes every entry's two hex digits and widens
 * each pixel's word into the rows of a 24-bit bitmap in one buffer, and one write of the whole
 * S65.vorschau.bmp, replaced as the tool replaces it (bench/replace_file.h). It prints the same
 * line and, for a table as bmp2s65 writes it, writes the same bytes, but checks nothing. */
#include "replace_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_PIXELS = 38720, HEADER = 54 };

/* The size line, and 20 bytes a pixel in a table of 38720 rows of one. */
static char text[64 + 20 * MAX_PIXELS];
static unsigned char picture[HEADER + 4 * 3 * MAX_PIXELS];

static unsigned hex_digit(char c)
{
    return c <= '9' ? (unsigned)(c - '0') : (unsigned)((c | 0x20) - 'a' + 10);
}

static unsigned char* put_le(unsigned char* at, unsigned long value, int bytes)
{
    for (int k = 0; k < bytes; ++k) {
        *at++ = (unsigned char)(value >> (8 * k));
    }
    return at;
}

int main(void)
{
    FILE* in = fopen("S65.h", "rb");
    if (in == NULL) {
        return 1;
    }
    const size_t size = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[size] = '\0';
    char* at = strchr(text, ':');
    if (at == NULL) {
        return 1;
    }
    const long width = strtol(at + 1, &at, 10);
    const long height = strtol(at + 1, &at, 10);
    if (width < 1 || height < 1 || width * height > MAX_PIXELS) {
        return 1;
    }
    const unsigned long rowBytes = (unsigned long)width * 3 + (4 - (unsigned long)width * 3 % 4) % 4;
    const unsigned long imageSize = rowBytes * (unsigned long)height;
    unsigned char* header = picture;
    header = put_le(header, 'B' | 'M' << 8, 2);
    header = put_le(header, HEADER + imageSize, 4);
    header = put_le(header, 0, 4);
    header = put_le(header, HEADER, 4);
    header = put_le(header, 40, 4);
    header = put_le(header, (unsigned long)width, 4);
    header = put_le(header, (unsigned long)height, 4);
    header = put_le(header, 1, 2);
    header = put_le(header, 24, 2);
    header = put_le(header, 0, 4);
    header = put_le(header, imageSize, 4);
    header = put_le(header, 2835, 4);
    header = put_le(header, 2835, 4);
    put_le(header, 0, 8);

    for (long n = 0; n < height; ++n) {
        while (*at != '.') {
            ++at;
        }
        at += 4; /* ".db " */
        /* The table's first row is the picture's top row, which the bitmap stores last. */
        unsigned char* row = picture + HEADER + (unsigned long)(height - 1 - n) * rowBytes;
        for (long c = 0; c < width; ++c) {
            const unsigned high = hex_digit(at[2]) << 4 | hex_digit(at[3]);
            const unsigned low = hex_digit(at[8]) << 4 | hex_digit(at[9]);
            at += 12; /* "0xHH, 0xLL, " */
            const unsigned word = high << 8 | low;
            const unsigned red = word >> 11, green = word >> 5 & 0x3F, blue = word & 0x1F;
            row[0] = (unsigned char)(blue << 3 | blue >> 2);
            row[1] = (unsigned char)(green << 2 | green >> 4);
            row[2] = (unsigned char)(red << 3 | red >> 2);
            row += 3;
        }
    }
    if (replace_file("S65.vorschau.bmp", (const char*)picture, HEADER + imageSize) != 0) {
        return 1;
    }
    printf("Vorschau: S65.vorschau.bmp (%ld x %ld Pixel)\n", width, height);
    return 0;
}
