/* The C interface, called from C: results, NULL for every failure, and release of results. */
#include <stdio.h>
#include <string.h>

#include "tarnwick.h"

/* Runs a fixed list of calls to the tarnwick C functions from main and compares what comes back
   with literal text. Whole results go through expect, which also frees them; partial matches and
   error fields go through check, which frees nothing. Both add to this one counter and carry on
   after a mismatch, so a run reports more than the first failure, and main turns the count into
   the exit status. The reader blocks depend on call order, since a reader keeps its state from one
   feed to the next. */
static int failures = 0;

/* Checks that result equals expected (NULL meaning a NULL result) and releases it. */
static void expect(const char *what, char *result, const char *expected) {
  /* With a NULL on either side the pointers themselves are compared, which is true only when both
     are NULL; strcmp is reached only with two real strings. */
  int ok = (result == NULL || expected == NULL) ? result == expected : strcmp(result, expected) == 0;
  if (!ok) {
    failures++;
    /* The text is printed before the release below, because result may not be read after it. NULL
       is swapped for a word since passing it to %s is undefined. */
    fprintf(stderr, "FAILED %s\n  got:      %s\n  expected: %s\n", what, result ? result : "NULL",
            expected ? expected : "NULL");
  }
  /* Runs on success and mismatch alike, so a call can be written inline as an argument without
     leaking. It also receives the NULL of every expected failure. */
  tarnwick_free_string(result);
}

/* Takes a condition already worked out, for results of which only a part is compared. The caller
   still owns any string involved and must free it. */
static void check(const char *what, int ok) {
  if (!ok) {
    failures++;
    fprintf(stderr, "FAILED %s\n", what);
  }
}

int main(void) {
  /* tarnwick_parse */
  expect("parse empty", tarnwick_parse(""), "[]");
  expect("parse blank and stray lines", tarnwick_parse("\n  \nnote\n"), "[]");
  /* The CR of each CR LF pair must not end up in the function name or the argument value. The
     value stays the text "1", as no type is known here. */
  expect("parse call", tarnwick_parse("[CALL]\r\n[get_user]\r\nuser_id:1\r\n"),
         "[{\"Call\":{\"function_name\":\"get_user\",\"arguments\":[[\"user_id\",\"1\"]]}}]");
  expect("parse NULL", tarnwick_parse(NULL), NULL);
  /* One bad block fails the whole text: the call that was read before it is not handed back. */
  expect("parse malformed schema after good blocks", tarnwick_parse("[CALL]\n[f]\n[SCHEMA:T]\n\n"), NULL);
  expect("parse invalid UTF-8", tarnwick_parse("[CALL]\n[f\xff]\n"), NULL);
  /* The bytes ed a0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow. */
  expect("parse surrogate encoded in UTF-8", tarnwick_parse("[CALL]\n[\xed\xa0\x80]\n"), NULL);
  /* c0 af spells "/" (2f) in two bytes where one is enough, so it is not valid UTF-8 either. */
  expect("parse overlong UTF-8", tarnwick_parse("[CALL]\n[\xc0\xaf]\n"), NULL);

  /* tarnwick_serialize */
  expect("serialize schema drops id",
         tarnwick_serialize("{\"Schema\":{\"id\":42,\"label\":\"User\",\"fields\":[[\"ID\",\"Int\"]]}}"),
         "[SCHEMA:User]\nID:int\n");
  /* An empty output schema is written as [], and the empty second cell as _, so the record "1",""
     becomes 1|_. */
  expect("serialize result",
         tarnwick_serialize("{\"Result\":{\"output_schema\":[],\"records\":[[\"1\",\"\"]],\"status\":\"Error\","
                            "\"error_message\":\"boom\"}}"),
         "[RESULT]\n[]\n1|_\n[STATUS:str]\nERROR\n[ERROR:str]\nboom\n");
  expect("serialize NULL", tarnwick_serialize(NULL), NULL);
  expect("serialize empty string", tarnwick_serialize(""), NULL);
  /* Serialize takes one message object. The array form that tarnwick_parse writes is refused even
     when it holds a single message. */
  expect("serialize array of one message",
         tarnwick_serialize("[{\"Call\":{\"function_name\":\"f\",\"arguments\":[]}}]"), NULL);
  /* The JSON itself is valid, but the decoded name holds a NUL, which would cut the returned C
     string after "f". */
  expect("serialize text holding NUL",
         tarnwick_serialize("{\"Call\":{\"function_name\":\"f\\u0000g\",\"arguments\":[]}}"), NULL);
  expect("serialize invalid UTF-8", tarnwick_serialize("{\"Call\":{\"function_name\":\"\xff\",\"arguments\":[]}}"),
         NULL);
  /* A colon parts name from value on an argument line, so the name "a:b" with value "c" would read
     back as "a" with value "b:c". */
  expect("serialize refused message",
         tarnwick_serialize("{\"Call\":{\"function_name\":\"f\",\"arguments\":[[\"a:b\",\"c\"]]}}"), NULL);

  /* tarnwick_to_json */
  expect("to_json empty", tarnwick_to_json(""), "{}");
  expect("to_json call", tarnwick_to_json("[CALL]\n[f]\nk:1\n"), "{\"call\":{\"arguments\":{\"k\":\"1\"},\"function\":\"f\"}}");
  /* A result block that stops after its header, with no status or error part, is a failure and not
     an empty result. */
  expect("to_json malformed", tarnwick_to_json("[RESULT]\n[]\n"), NULL);
  expect("to_json NULL", tarnwick_to_json(NULL), NULL);
  expect("to_json invalid UTF-8", tarnwick_to_json("[CALL]\n[\xc3]\n"), NULL);

  /* tarnwick_from_json */
  expect("from_json single message", tarnwick_from_json(" {\"call\":{\"function\":\"f\"}} "), "[CALL]\n[f]\n\n");
  /* Well-formed JSON without a message gives an empty string, not NULL. That string is still a
     result to be freed. */
  expect("from_json no messages", tarnwick_from_json("{}"), "");
  expect("from_json not an object", tarnwick_from_json("[1,2]"), "");
  expect("from_json malformed", tarnwick_from_json("{\"call\":}"), NULL);
  expect("from_json trailing text", tarnwick_from_json("{} {}"), NULL);
  expect("from_json NULL", tarnwick_from_json(NULL), NULL);
  expect("from_json refused message", tarnwick_from_json("{\"call\":{\"function\":\"f\",\"arguments\":{\"a:b\":1}}}"),
         NULL);
  expect("from_json text holding NUL", tarnwick_from_json("{\"call\":{\"function\":\"a\\u0000b\"}}"), NULL);
  {
    /* 127 levels read; 128 do not. */
    char deep[2 * 128 + 1];
    /* The buffer is sized for the deeper case: at 128 levels the brackets fill indexes 0 to 255
       and the terminator takes 256, the last one. At 127 the terminator lands on 254 and hides
       what lies behind it. */
    for (int depth = 127; depth <= 128; ++depth) {
      for (int i = 0; i < depth; ++i) {
        deep[i] = '[';
        deep[depth + i] = ']';
      }
      deep[2 * depth] = '\0';
      /* Both inputs are balanced arrays, so only the depth separates them. The shallower one reads
         but is no object, hence the empty string, as for [1,2]. */
      expect(depth == 127 ? "from_json 127 levels" : "from_json 128 levels", tarnwick_from_json(deep),
             depth == 127 ? "" : NULL);
    }
  }

  /* tarnwick_check_calls */
  {
    const char *catalogue = "[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[]\n";
    /* Prose and the code fence around the call are skipped. The argument comes out as the number
       7, not the text "7", because the catalogue declares user_id as int. */
    expect("check_calls fenced reply",
           tarnwick_check_calls(catalogue, "Sure.\n```\n[CALL]\n[get_user]\nuser_id:7\n```\nDone."),
           "{\"calls\":[{\"function\":\"get_user\",\"arguments\":{\"user_id\":7}}]}");
    expect("check_calls no call", tarnwick_check_calls(catalogue, "Hello."), "{\"calls\":[]}");
    /* A reply that breaks the catalogue's rules yields a JSON object with an error text, not NULL.
       A caller must therefore look inside the result to tell a refused call from an accepted one. */
    expect("check_calls bad argument", tarnwick_check_calls(catalogue, "[CALL]\n[get_user]\nuser_id:x\n"),
           "{\"error\":\"get_user: argument user_id: expected an integer (optional sign and digits, within 64 "
           "bits), found \\\"x\\\"\"}");
    expect("check_calls reply does not read", tarnwick_check_calls(catalogue, "[CALL]\nget_user\n"),
           "{\"error\":\"Malformed line: Expected [FunctionName], found: get_user\"}");
    /* Here the catalogue is at fault, not the reply, and the answer is NULL. NULL arguments and
       invalid UTF-8 on either side end the same way. */
    expect("check_calls catalogue does not read", tarnwick_check_calls("[SCHEMA:T]\n\n", "[CALL]\n[f]\n"), NULL);
    expect("check_calls NULL catalogue", tarnwick_check_calls(NULL, ""), NULL);
    expect("check_calls NULL reply", tarnwick_check_calls(catalogue, NULL), NULL);
    expect("check_calls invalid UTF-8 reply", tarnwick_check_calls(catalogue, "[CALL]\n[\xff]\n"), NULL);
    expect("check_calls invalid UTF-8 catalogue", tarnwick_check_calls("\xc3", ""), NULL);
  }

  /* tarnwick_grammar: the C face hands the core's text over; its language is tested with the engines */
  {
    const char *catalogue = "[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[]\n";
    char *gbnf = tarnwick_grammar(catalogue, "gbnf");
    char *lark = tarnwick_grammar(catalogue, "lark");
    /* The lengths 15 and 13 cover the first line with its newline, so only the start of each
       grammar is compared. The NULL test comes first and keeps strncmp and strstr from being
       handed NULL. */
    check("grammar gbnf", gbnf != NULL && strncmp(gbnf, "root ::= calls\n", 15) == 0 &&
                              strstr(gbnf, "\"[CALL]\\n[get_user]\" arg-0-0\n") != NULL);
    check("grammar lark", lark != NULL && strncmp(lark, "start: calls\n", 13) == 0);
    /* These two strings went through check, so they are released by hand. */
    tarnwick_free_string(gbnf);
    tarnwick_free_string(lark);
    expect("grammar unknown syntax", tarnwick_grammar(catalogue, "ebnf"), NULL);
    /* The catalogue reads well but offers no function, which leaves nothing to build a grammar
       for. */
    expect("grammar no function", tarnwick_grammar("[SCHEMA:T]\nID:int\n", "gbnf"), NULL);
    expect("grammar catalogue does not read", tarnwick_grammar("[SCHEMA:T]\n\n", "gbnf"), NULL);
    expect("grammar NULL catalogue", tarnwick_grammar(NULL, "gbnf"), NULL);
    expect("grammar NULL syntax", tarnwick_grammar(catalogue, NULL), NULL);
  }

  /* tarnwick_catalogue: JSON Schema definitions in, the catalogue that tarnwick_check_calls takes out */
  {
    static const char definitions[] =
        "[{\"name\":\"get_user\",\"description\":\"Look up a user\",\"inputSchema\":{\"type\":\"object\","
        "\"properties\":{\"user_id\":{\"type\":\"integer\"}},\"required\":[\"user_id\"]}}]";
    /* The required integer user_id becomes user_id:int*, and the definition's lack of an output
       schema becomes OUT[result:any]. */
    static const char offered[] = "[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[result:any]\n\n";
    expect("catalogue MCP definition", tarnwick_catalogue(definitions), offered);
    /* Uses the text that the line above compares with the function's own output, so the two
       together show that a generated catalogue can be fed straight to the checker. */
    expect("catalogue checks calls", tarnwick_check_calls(offered, "[CALL]\n[get_user]\nuser_id:7\n"),
           "{\"calls\":[{\"function\":\"get_user\",\"arguments\":{\"user_id\":7}}]}");
    /* A lone object is accepted without an array around it, with its name found under "function".
       The missing description gives DESC[] and the empty parameters give IN[]. */
    expect("catalogue function-calling shape",
           tarnwick_catalogue("{\"type\":\"function\",\"function\":{\"name\":\"f\",\"parameters\":{}}}"),
           "[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[result:any]\n\n");
    expect("catalogue no name", tarnwick_catalogue("{\"description\":\"x\"}"), NULL);
    expect("catalogue malformed JSON", tarnwick_catalogue("[{"), NULL);
    expect("catalogue NULL", tarnwick_catalogue(NULL), NULL);

    tarnwick_error err;
    memset(&err, 0x5a, sizeof err); /* garbage: the function must write every field it reports */
    expect("catalogue_n no name", tarnwick_catalogue_n("[{\"description\":\"x\"}]", 21, &err), NULL);
    check("catalogue_n no name: code", err.code == TARNWICK_BAD_DEFINITION);
    check("catalogue_n no name: name", strcmp(tarnwick_error_name(err.code), "BadDefinition") == 0);
    check("catalogue_n no name: text", strcmp(err.message, "Invalid tool definition: definition 1: expected \"name\" to be a string") == 0);
    /* The fault lies in what the definition says, not at a place in the text, so line is 0 and
       offset holds the no-offset marker. */
    check("catalogue_n no name: no line, no offset", err.line == 0 && err.offset == TARNWICK_NO_OFFSET);
    /* Filled again before each call, so values left by the previous failure cannot satisfy the
       checks that follow. */
    memset(&err, 0x5a, sizeof err);
    expect("catalogue_n malformed JSON", tarnwick_catalogue_n("[{\"name\" 1}]", 12, &err), NULL);
    /* Offset 9 counts bytes from 0: in [{"name" 1}] it is the digit, found where a colon had to
       come. */
    check("catalogue_n malformed JSON: code and offset", err.code == TARNWICK_INVALID_JSON && err.offset == 9);
    memset(&err, 0x5a, sizeof err);
    expect("catalogue_n NULL with a length", tarnwick_catalogue_n(NULL, 3, &err), NULL);
    check("catalogue_n NULL with a length: code", err.code == TARNWICK_NULL_ARGUMENT);
    /* A NUL byte inside the JSON is outside any string: malformed, not cut short. */
    memset(&err, 0x5a, sizeof err);
    expect("catalogue_n NUL byte", tarnwick_catalogue_n("{\"name\":\"f\"}\0", 13, &err), NULL);
    check("catalogue_n NUL byte: code", err.code == TARNWICK_INVALID_JSON);
    /* The length rules, not the terminator: 12 bytes end at the closing brace and xyz is never
       read. The error pointer may be NULL. */
    expect("catalogue_n whole input", tarnwick_catalogue_n("{\"name\":\"f\"}xyz", 12, NULL),
           "[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[result:any]\n\n");
  }

  tarnwick_free_string(NULL);

  /* tarnwick_reader: pieces cut inside a CR LF pair and inside a UTF-8 character */
  {
    static const char text[] = "[CALL]\r\n[f]\r\nk:\xc3\xa9\r\n\r\n[DATA]\n1|2\n";
    tarnwick_reader *reader = tarnwick_reader_new();
    /* Seven bytes end between CR and LF. An empty array means that no block is complete yet; NULL
       would mean failure. */
    expect("reader piece ending in CR", tarnwick_reader_feed(reader, text, 7), "[]");
    /* Bytes 7 to 15: the LF left over from the pair, the name line, and k: with c3, the first half
       of a two-byte character. */
    expect("reader piece ending inside a character", tarnwick_reader_feed(reader, text + 7, 9), "[]");
    expect("reader empty piece", tarnwick_reader_feed(reader, NULL, 0), "[]");
    /* Bytes 16 to 19 bring a9, the line's CR LF and the CR of the blank line, whose LF comes with
       the next piece. */
    expect("reader piece completing a line", tarnwick_reader_feed(reader, text + 16, 4), "[]");
    expect("reader blank line ends the call", tarnwick_reader_feed(reader, text + 20, sizeof text - 1 - 20),
           "[{\"Call\":{\"function_name\":\"f\",\"arguments\":[[\"k\",\"\xc3\xa9\"]]}}]");
    /* The data block could still have gained rows, so it is held back until finish. */
    expect("reader finish completes the data", tarnwick_reader_finish(reader),
           "[{\"Data\":{\"schema_label\":null,\"records\":[[\"1\",\"2\"]]}}]");
    expect("reader feed after finish", tarnwick_reader_feed(reader, "[CALL]\n", 7), NULL);
    expect("reader finish after finish", tarnwick_reader_finish(reader), NULL);
    tarnwick_reader_free(reader);
  }
  {
    tarnwick_reader *reader = tarnwick_reader_new();
    expect("reader NUL byte inside a name", tarnwick_reader_feed(reader, "[CALL]\n[a\0b]\n", 13), "[]");
    expect("reader NUL byte kept escaped", tarnwick_reader_finish(reader),
           "[{\"Call\":{\"function_name\":\"a\\u0000b\",\"arguments\":[]}}]");
    tarnwick_reader_free(reader);
  }
  {
    tarnwick_reader *reader = tarnwick_reader_new();
    /* The byte ff can never be valid UTF-8, yet this feed succeeds: the text is judged once its
       line is complete, which the next piece brings about. */
    expect("reader line not yet complete", tarnwick_reader_feed(reader, "[CALL]\n[f\xff", 10), "[]");
    expect("reader invalid UTF-8", tarnwick_reader_feed(reader, "]\n", 2), NULL);
    /* Failure is lasting. This input is good by itself, but the reader gives NULL from now on and
       can only be freed. */
    expect("reader after a failure", tarnwick_reader_feed(reader, "[CALL]\n[f]\n", 11), NULL);
    expect("reader finish after a failure", tarnwick_reader_finish(reader), NULL);
    tarnwick_reader_free(reader);
  }
  {
    tarnwick_reader *reader = tarnwick_reader_new();
    expect("reader ends inside a block", tarnwick_reader_feed(reader, "[RESULT]\n[]\n", 12), "[]");
    /* Feeding the unfinished block was no error, since more could follow. Finish rules that out,
       so the missing status part now counts as a failure. */
    expect("reader finish inside a block", tarnwick_reader_finish(reader), NULL);
    tarnwick_reader_free(reader);
  }
  {
    tarnwick_reader *reader = tarnwick_reader_new();
    expect("reader NULL reader", tarnwick_reader_feed(NULL, "x", 1), NULL);
    expect("reader NULL finish", tarnwick_reader_finish(NULL), NULL);
    expect("reader NULL bytes with a length", tarnwick_reader_feed(reader, NULL, 3), NULL);
    /* An empty piece gives [] on a working reader, so the NULL here shows that the bad argument
       before it left the reader failed. */
    expect("reader failed by a NULL argument", tarnwick_reader_feed(reader, "", 0), NULL);
    tarnwick_reader_free(reader);
    tarnwick_reader_free(NULL);
  }

  if (failures != 0) {
    fprintf(stderr, "%d failed\n", failures);
    /* The nonzero status is what tells a test runner about the mismatches. */
    return 1;
  }
  puts("c_api_test: all checks passed");
  return 0;
}
