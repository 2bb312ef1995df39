/* Functions that the external-call tests import into models. */

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

int add_int(int x, int y) { return x + y; }

double mix(int x, double y) { return x * 10 + y; }

bool negate(bool b) { return !b; }

int is_true(bool b) { return b ? 7 : 3; }

void twice_plus_one(int* r) { *r = *r * 2 + 1; }

void add_half(double* d) { *d += 0.5; }

void set_flag(bool* b) { *b = !*b; }

/* Adds its index to every element of a ten-element array. */
void add_index(int* a)
{
    for (int j = 0; j < 10; ++j)
        a[j] += j;
}

void double_all(double* d)
{
    for (int j = 0; j < 3; ++j)
        d[j] *= 2;
}

void invert_all(bool* b)
{
    for (int j = 0; j < 4; ++j)
        b[j] = !b[j];
}

/* Writes far past the end of the array it is given; the caller must copy back
   only what it declared. */
void overrun(int* a)
{
    for (int j = 0; j < 6; ++j)
        a[j] = 40 + j;
}

int text_length(const char* s) { return (int)strlen(s); }

/* Scribbles over the text it is given: the model's own text must not change. */
int scribble(char* s)
{
    int n = (int)strlen(s);
    if (n > 0)
        s[0] = '#';
    return n;
}

/* A record of two 32-bit halves arrives as one pointer-sized value. */
int low_half(void* p) { return (int)(uint32_t)(uintptr_t)p; }
int high_half(void* p) { return (int)(uint32_t)((uint64_t)(uintptr_t)p >> 32); }

void* make_pointer(int lo, int hi)
{
    return (void*)(uintptr_t)(((uint64_t)(uint32_t)hi << 32) | (uint32_t)lo);
}

static int calls = 0;
void count_call(void) { ++calls; }
int call_count(void) { return calls; }

const char* a_text(void) { return "text"; }
