/* A tool-calling turn through the C toolbox: offer a tool, check the agent's reply, answer each
 * call (the good one from its tool's value, the refused one with its error). */
#include <stdio.h>
#include <string.h>

#include "tarnwick.h"

static const char *kTools =
    "{\"name\":\"get_weather\",\"description\":\"Weather now.\",\"inputSchema\":{\"type\":\"object\","
    "\"properties\":{\"city\":{\"type\":\"string\"},\"unit\":{\"enum\":[\"C\",\"F\"]}},\"required\":[\"city\"]}}";

static const char *kReply = "[CALL]\n[get_weather]\ncity:Oslo\n\n[CALL]\n[get_weather]\ncity:Rome\nunit:K\n";

int main(void) {
  tarnwick_error err;
  tarnwick_toolbox *box = tarnwick_toolbox_new(kTools, strlen(kTools), &err);
  if (box == NULL) return fprintf(stderr, "%s\n", err.message), 1;
  char *catalogue = tarnwick_toolbox_catalogue(box); /* instructions(): the same, after a primer */
  printf("%s", catalogue);
  char *calls = tarnwick_toolbox_calls(box, kReply, strlen(kReply), &err);
  printf("%s\n\n", calls != NULL ? calls : err.message);
  const char *value = "{\"temp\":21.5,\"sky\":\"clear | windy\"}"; /* what get_weather returned */
  char *answer = tarnwick_toolbox_answer(box, "get_weather", value, strlen(value), &err);
  char *refusal = tarnwick_toolbox_error_answer(box, "get_weather", "get_weather: argument unit: ...");
  printf("%s%s", answer, refusal);
  tarnwick_free_string(refusal);
  tarnwick_free_string(answer);
  tarnwick_free_string(calls);
  tarnwick_free_string(catalogue);
  tarnwick_toolbox_free(box);
  return 0;
}
