/* One call of a C function on a file, for callgrind to count: run_op is the only function
 * collected, so reading the file and starting the process are left out. Instructions do not move
 * with the machine's load, and a linear operation counts the same instructions per byte at every
 * size (see bench/README.md, "Growth with the input").
 *
 *     cc -O2 -I include bench/count_c_call.c -o count_c_call -L build -ltarnwick
 *     LD_LIBRARY_PATH=build valgrind --tool=callgrind --toggle-collect=run_op \
 *         --callgrind-out-file=/dev/null ./count_c_call OPERATION FILE [CATALOGUE]
 *
 * OPERATION: parse, serialize, to_json, from_json, reader (4 KiB pieces), calls (FILE is the
 * reply, checked against CATALOGUE). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarnwick.h"

static char *slurp(const char *path) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc((size_t)n + 1);
  if (text == NULL || fread(text, 1, (size_t)n, f) != (size_t)n) exit(2);
  text[n] = '\0';
  fclose(f);
  return text;
}

static size_t take(char *out) {
  const size_t n = out != NULL ? strlen(out) : 0;
  tarnwick_free_string(out);
  return n;
}

/* The bytes of output, so that the call cannot be left out. */
__attribute__((noinline)) size_t run_op(const char *op, const char *in, const char *catalogue) {
  if (strcmp(op, "parse") == 0) return take(tarnwick_parse(in));
  if (strcmp(op, "serialize") == 0) return take(tarnwick_serialize(in));
  if (strcmp(op, "to_json") == 0) return take(tarnwick_to_json(in));
  if (strcmp(op, "from_json") == 0) return take(tarnwick_from_json(in));
  if (strcmp(op, "calls") == 0) return take(tarnwick_check_calls(catalogue, in));
  if (strcmp(op, "reader") == 0) {
    tarnwick_reader *reader = tarnwick_reader_new();
    const size_t n = strlen(in);
    size_t total = 0;
    for (size_t at = 0; at < n; at += 4096) total += take(tarnwick_reader_feed(reader, in + at, n - at < 4096 ? n - at : 4096));
    total += take(tarnwick_reader_finish(reader));
    tarnwick_reader_free(reader);
    return total;
  }
  fprintf(stderr, "unknown operation %s\n", op);
  exit(2);
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: count_c_call OPERATION FILE [CATALOGUE]\n");
    return 2;
  }
  char *in = slurp(argv[2]);
  char *catalogue = argc > 3 ? slurp(argv[3]) : NULL;
  printf("%zu bytes out\n", run_op(argv[1], in, catalogue));
  free(in);
  free(catalogue);
  return 0;
}
