/* A program built against an installed tarnwick, the way a user's would be: it includes the
 * installed header, links the installed library and checks one round of calls. */
#include <stdio.h>
#include <string.h>

#include <tarnwick.h>

int main(void) {
  const char *notation = "[CALL]\n[get_user]\nuser_id:1\n";
  char *json = tarnwick_parse(notation);
  char *back = json != NULL ? tarnwick_serialize("{\"Call\":[\"get_user\",[[\"user_id\",\"1\"]]]}") : NULL;
  char *refused = tarnwick_parse("[CALL]\nget_user\n");
  int ok = json != NULL && back != NULL && refused == NULL &&
           strcmp(json, "[{\"Call\":{\"function_name\":\"get_user\",\"arguments\":[[\"user_id\",\"1\"]]}}]") == 0 &&
           strcmp(back, notation) == 0;
  printf("%s\n", ok ? "consumer: ok" : "consumer: unexpected results");
  tarnwick_free_string(json);
  tarnwick_free_string(back);
  tarnwick_free_string(refused);
  return ok ? 0 : 1;
}
