/* A 32-bit Windows host compiled to make stdcall its default calling
 * convention (-mrtd, as /Gz does for other compilers): through the public
 * headers it must still call both functions as cdecl. A call made with the
 * wrong convention leaves the stack pointer 16 bytes (the four arguments
 * of Parvex) off after it returns, since each side leaves it to the other
 * to remove them; the host measures it around each call. */
#include <stdio.h>

#include "mosarel.h"
#include "tessivo.h"

static void* stackPointer(void) {
    void* sp;
    __asm__ volatile("movl %%esp, %0" : "=r"(sp) : : "memory");
    return sp;
}

int main(void) {
    char* before = stackPointer();
    /* Null paths: each call returns 1 at once, having printed its line. */
    const int sliced = Parvex(NULL, 1, 1, NULL);
    char* after = stackPointer();
    const long slicerDrift = (long)(before - after);

    before = stackPointer();
    const int joined = BMPJoin(NULL, 1, 1, NULL, 0);
    after = stackPointer();
    const long joinerDrift = (long)(before - after);

    printf("Parvex returned %d, stack pointer moved by %ld bytes\n", sliced, slicerDrift);
    printf("BMPJoin returned %d, stack pointer moved by %ld bytes\n", joined, joinerDrift);
    return sliced == 1 && joined == 1 && slicerDrift == 0 && joinerDrift == 0 ? 0 : 1;
}
