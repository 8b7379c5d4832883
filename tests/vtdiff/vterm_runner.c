/* libvterm's side of the differential harness (vtdiff.py): the same protocol as the
 * emulator's runner. Each stream runs on a fresh 24 x 80 libvterm screen, bytes taken as
 * 8-bit (C1 controls, no UTF-8); output as program_runner.cpp describes. Built by vtdiff.py
 * with cc and pkg-config vterm. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vterm.h>

enum { kRows = 24, kColumns = 80 };

static void PutUtf8(unsigned long c) {
  if (c == 0) c = ' ';
  if (c < 0x80) {
    putchar((int)c);
  } else if (c < 0x800) {
    putchar((int)(0xC0 | (c >> 6)));
    putchar((int)(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    putchar((int)(0xE0 | (c >> 12)));
    putchar((int)(0x80 | ((c >> 6) & 0x3F)));
    putchar((int)(0x80 | (c & 0x3F)));
  } else {
    putchar((int)(0xF0 | (c >> 18)));
    putchar((int)(0x80 | ((c >> 12) & 0x3F)));
    putchar((int)(0x80 | ((c >> 6) & 0x3F)));
    putchar((int)(0x80 | (c & 0x3F)));
  }
}

static void Run(const char* bytes, size_t n) {
  VTerm* vt = vterm_new(kRows, kColumns);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes, n);
  VTermPos pos;
  VTermScreenCell cell;
  for (pos.row = 0; pos.row < kRows; ++pos.row) {
    for (pos.col = 0; pos.col < kColumns; ++pos.col) {
      vterm_screen_get_cell(screen, pos, &cell);
      PutUtf8(cell.chars[0]);
    }
    putchar('\n');
  }
  for (pos.row = 0; pos.row < kRows; ++pos.row) {
    for (pos.col = 0; pos.col < kColumns; ++pos.col) {
      vterm_screen_get_cell(screen, pos, &cell);
      int flags = (cell.attrs.bold ? 1 : 0) | (cell.attrs.underline ? 2 : 0) | (cell.attrs.reverse ? 4 : 0) |
                  (cell.attrs.blink ? 8 : 0);
      putchar("0123456789abcdef"[flags]);
    }
    putchar('\n');
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  printf("%d %d\n", cursor.row + 1, cursor.col + 1);
  char out[4096];
  size_t len = vterm_output_read(vt, out, sizeof out);
  if (len == 0) printf("-");
  for (size_t i = 0; i < len; ++i) printf("%02x", (unsigned char)out[i]);
  printf("\n.\n");
  fflush(stdout);
  vterm_free(vt);
}

int main(void) {
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    size_t n = strtoul(line, NULL, 10);
    char* bytes = malloc(n ? n : 1);
    if (!bytes || fread(bytes, 1, n, stdin) != n) return 1;
    Run(bytes, n);
    free(bytes);
  }
  return 0;
}
