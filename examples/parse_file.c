/* Reads a notation file (or standard input) and prints its messages as value-form JSON. */
#include <stdio.h>
#include <stdlib.h>

#include "tarnwick.h"

static char *read_all(FILE *in) {
  size_t size = 0, capacity = 4096;
  char *text = malloc(capacity);
  size_t n;
  /* Asking for one byte less than the free space keeps room for the terminator. */
  while (text != NULL && (n = fread(text + size, 1, capacity - size - 1, in)) > 0) {
    size += n;
    /* With one byte free the next fread would ask for 0 bytes and look like end of file. A full
       first read leaves size 4095 of 4096, so the buffer doubles to 8192. */
    if (capacity - size < 2) {
      char *grown = realloc(text, capacity * 2);
      /* A failed realloc leaves the old block allocated, so it is freed here; the NULL text then
         ends the loop. */
      if (grown == NULL) free(text);
      text = grown;
      capacity *= 2;
    }
  }
  if (text != NULL) text[size] = '\0';
  return text;
}

int main(int argc, char **argv) {
  FILE *in = argc > 1 ? fopen(argv[1], "rb") : stdin;
  if (in == NULL) {
    perror(argv[1]);
    return 2;
  }
  char *text = read_all(in);
  if (in != stdin) fclose(in);
  char *json = text != NULL ? tarnwick_parse(text) : NULL;
  free(text);
  if (json == NULL) {
    fputs("tarnwick: the input is not valid notation text\n", stderr);
    return 1;
  }
  puts(json);
  tarnwick_free_string(json);
  return 0;
}
