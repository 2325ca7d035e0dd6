/* tarnwick: a compact line-oriented notation for tool definitions, calls, results and tables.
 *
 * The C interface. Every function takes a NUL-terminated UTF-8 string that the caller keeps, and
 * returns either a new NUL-terminated UTF-8 string or NULL: a NULL argument, bytes that are not
 * UTF-8, input the function rejects, or a result that would contain a NUL byte. Those functions
 * keep no error text. Each has a variant ending in _n that takes the input as pointer and length
 * and, on failure, fills a tarnwick_error the caller owns (see "Errors" below).
 *
 * Ownership: a returned string belongs to the caller, who releases it exactly once with
 * tarnwick_free_string (never free()), from any thread.
 *
 * Threads: the functions keep no state; any number of threads may call any of them at once.
 *
 *     char *json = tarnwick_parse("[CALL]\n[get_user]\nuser_id:1\n");
 *     if (json != NULL) {
 *         puts(json);  // [{"Call":{"function_name":"get_user","arguments":[["user_id","1"]]}}]
 *         tarnwick_free_string(json);
 *     }
 */
#ifndef TARNWICK_H
#define TARNWICK_H

#if defined(__GNUC__)
#define TARNWICK_API __attribute__((visibility("default")))
#else
#define TARNWICK_API
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Errors.
 *
 * The _n functions take their input as pointer and length (it may hold NUL bytes; the pointer may
 * be NULL when the length is 0) and a tarnwick_error *err, which may be NULL. On success they
 * return the result and leave err untouched; on failure they return NULL and fill err: code, the
 * 1-based line of notation input (0 when the error names none), the byte offset into JSON input
 * where reading stopped (TARNWICK_NO_OFFSET when it names none), and message, the error's text
 * (the same text the Python module and the command line show), cut at a character boundary to fit
 * and always NUL-terminated. The struct is the caller's: nothing is kept between calls, nothing is
 * global or per thread, so any number of threads may use the functions at once, each with its own
 * struct. The codes are stable: a code keeps its number and name from release to release. */
typedef enum tarnwick_error_code {
  TARNWICK_UNKNOWN_TYPE = 1,       /* notation: a type word that names no type */
  TARNWICK_MALFORMED_LINE = 2,     /* notation: a line that does not fit its place */
  TARNWICK_SCHEMA_MISMATCH = 3,    /* notation: a record with more or fewer cells than its schema */
  TARNWICK_UNEXPECTED_EOF = 4,     /* notation: a block cut off by the end of the text */
  TARNWICK_CANNOT_WRITE = 5,       /* a message, or a result, that cannot be written faithfully */
  TARNWICK_DOCUMENT_TOO_LARGE = 6, /* an output past its size bound */
  TARNWICK_INVALID_UTF8 = 7,
  TARNWICK_INVALID_JSON = 8,
  TARNWICK_NOT_ONE_MESSAGE = 9,    /* JSON that is not exactly one message in the value form */
  TARNWICK_READER_CLOSED = 10,     /* a reader used after it failed or finished */
  TARNWICK_BAD_CALL = 11,          /* a call the catalogue refuses */
  TARNWICK_BAD_DEFINITION = 12,    /* a tool definition that cannot be offered */
  TARNWICK_UNKNOWN_SYNTAX = 13,    /* a grammar syntax that is not offered */
  TARNWICK_NULL_ARGUMENT = 14,     /* a NULL pointer with a length, or where text was expected */
  TARNWICK_OUT_OF_MEMORY = 15
} tarnwick_error_code;

#define TARNWICK_NO_OFFSET ((size_t)-1)

typedef struct tarnwick_error {
  int code;            /* a tarnwick_error_code */
  size_t line;         /* 1-based line of notation input; 0: none */
  size_t offset;       /* byte offset into JSON input; TARNWICK_NO_OFFSET: none */
  char message[256];   /* the error's text, NUL-terminated */
} tarnwick_error;

/* The name of a code, as the Python module's Error.code gives it ("MalformedLine"), or "Error"
 * for a number that is no code. A static string: never released. */
TARNWICK_API const char *tarnwick_error_name(int code);

/* Notation text -> JSON array of its messages in the value form, or NULL when the text does not
 * read (the reader's error text is not available here). An empty text gives "[]". */
TARNWICK_API char *tarnwick_parse(const char *text);

/* JSON text of exactly one message in the value form -> the notation block of that message, or
 * NULL when the JSON is not one such message or the message cannot be written faithfully. */
TARNWICK_API char *tarnwick_serialize(const char *json);

/* Notation text -> JSON text of its document form: records nested inside the records that link to
 * or reference them, plus "functions", the last "call" and the last "result". NULL when the text
 * does not read, or when shared references would nest into a document far larger than the input. */
TARNWICK_API char *tarnwick_to_json(const char *text);

/* JSON text of any value -> notation text of the messages it imports as, each block followed by
 * an empty line; "" when it imports as none. NULL when the JSON is malformed, nests deeper than
 * 127 levels, a message cannot be written faithfully, or the tables would be far larger than the
 * input (each array's table repeats the document's plain members). */
TARNWICK_API char *tarnwick_from_json(const char *json);

/* Checks the calls in an agent's reply against a catalogue (notation text offering the tools:
 * Schema blocks and Functions blocks) and types their arguments by the catalogue's types.
 * The reply is the agent's whole answer: the notation may follow prose or sit in one or more
 * markdown code fences (``` or ~~~), and its Schema and Data blocks may hold rows that reference
 * arguments name. Returns
 *     {"calls":[{"function":"get_user","arguments":{"user_id":7}}]}
 * with the calls and their arguments in reply order (int as a JSON integer, float as a number,
 * str and any as strings, a value written as a JSON string literal as the string it holds, a
 * reference as the record object of the row it names or the JSON object it holds), or, when a call
 * does not check,
 *     {"error":"get_user: argument user_id: expected an integer (...), found \"7x\""}
 * with one line meant to be sent back to the agent. A reply without a Call gives {"calls":[]}.
 * Doubtful replies give an error, never a call as it stands: a reply that ends inside an open
 * fence (its last call may be cut), an argument line after a call's blank line inside a fence, a
 * line that reads like a call but is none ("[call]", "[CALL] name"), and a JSON call of a
 * catalogue function in a reply without Call blocks.
 * NULL only for a NULL argument, invalid UTF-8, or a catalogue that does not read.
 * This is the check by the notation's types (int, float, str, any, references); a toolbox
 * (tarnwick_toolbox_new) checks calls by the tools' JSON Schemas and answers each call. */
TARNWICK_API char *tarnwick_check_calls(const char *catalogue, const char *reply);

/* The answers to calls (notation text holding Result blocks, as a Toolbox's run writes them) read
 * back as values: a JSON array with one object per Result block,
 *     [{"status":"SUCCESS","error":null,"rows":[{"name":"Ann","age":31,"home":{"city":"Oslo"}}]}]
 * "status" is "SUCCESS" or "ERROR", "error" the error text or null, and each row an object of the
 * block's columns in their order: an empty cell (_) is null, a JSON string literal the string it
 * holds, int and float cells numbers (their digits kept), true and false bools, an any cell
 * holding JSON that value, and a reference @Label.ID the object of the row it names in the
 * text's Data blocks (its other fields, typed the same way). NULL for a NULL argument, invalid
 * UTF-8, a text that does not read, or rows so shared that the output would pass the size limit. */
TARNWICK_API char *tarnwick_read_answers(const char *text);

/* The grammar that a model constrained to it can only write calls of this catalogue (notation
 * text, as tarnwick_check_calls takes it) with: syntax "gbnf" (llama.cpp, start rule root) or
 * "lark" (Lark's Earley parser, start rule start). One or more Call blocks, an empty line between
 * them allowed; each calls a function of the catalogue with its arguments in catalogue order,
 * every required one present, each value of its type. A text the grammar accepts is one
 * tarnwick_check_calls accepts, but for what the grammar cannot say: the items and members of
 * JSON arrays and objects, and JSON nesting depth (see the README, "Constrained decoding").
 * NULL for a NULL argument, an unknown syntax, invalid UTF-8, a catalogue that does not read or
 * one without functions. */
TARNWICK_API char *tarnwick_grammar(const char *catalogue, const char *syntax);

/* JSON Schema tool definitions -> the catalogue offering them (notation text, as
 * tarnwick_check_calls and tarnwick_grammar take it): each Schema block its nested objects need,
 * then one Functions block. The JSON is one definition or an array of them, each in one of the
 * shapes MCP servers and function-calling APIs hold: {"name","description","inputSchema",
 * "outputSchema"}, {"name","description","parameters"}, {"name","description","input_schema"} or
 * {"type":"function","function":{...}}; the command's `tarnwick catalogue` gives the same text.
 * NULL for a NULL argument, invalid UTF-8, malformed JSON, or a definition that cannot be offered
 * (no name, two tools with one name, a name the notation cannot carry). */
TARNWICK_API char *tarnwick_catalogue(const char *definitions_json);

/* Releases a string returned by any tarnwick_ function. NULL is ignored. */
TARNWICK_API void tarnwick_free_string(char *s);

/* Reading notation as it arrives.
 *
 * A reader takes notation in pieces of any size: a piece may end inside a line, inside a CR LF
 * pair or inside a UTF-8 character, and may hold NUL bytes. Each call returns the value form (as
 * tarnwick_parse writes it) of the messages that its piece completed, "[]" when none: a message is
 * complete when the line after it shows that its block has ended, or at the end of the text. The
 * arrays of all calls, joined, hold exactly what tarnwick_parse gives for the whole text. A reader
 * holds the line and the block being read, never the whole text.
 *
 * Ownership: tarnwick_reader_new returns a reader that the caller releases exactly once with
 * tarnwick_reader_free, finished or not. Returned strings are released with tarnwick_free_string.
 *
 * Threads: a reader may be used by one thread at a time; different readers may be used by
 * different threads at once.
 *
 *     tarnwick_reader *reader = tarnwick_reader_new();
 *     char *done = tarnwick_reader_feed(reader, "[CALL]\n[get_user]\nus", 20);  // "[]"
 *     char *rest = tarnwick_reader_finish(reader);  // NULL: "us" has no ":"
 *     tarnwick_free_string(done);
 *     tarnwick_free_string(rest);
 *     tarnwick_reader_free(reader);
 */
typedef struct tarnwick_reader tarnwick_reader;

/* A new reader, or NULL when memory is short. */
TARNWICK_API tarnwick_reader *tarnwick_reader_new(void);

/* Reads length bytes (bytes may be NULL when length is 0). Returns the JSON array of the messages
 * this piece completed, or NULL when the text does not read, a byte is not UTF-8, reader is NULL,
 * bytes is NULL with a length, or the reader has already failed or finished. After NULL the reader
 * only returns NULL; the messages returned before stay valid. */
TARNWICK_API char *tarnwick_reader_feed(tarnwick_reader *reader, const char *bytes, size_t length);

/* Ends the text: returns the JSON array of the messages the end completed, or NULL on the same
 * failures as tarnwick_reader_feed, or when the text ends inside a block that needs more lines.
 * After it, feed and finish return NULL. */
TARNWICK_API char *tarnwick_reader_finish(tarnwick_reader *reader);

/* Releases a reader and all it holds. NULL is ignored. */
TARNWICK_API void tarnwick_reader_free(tarnwick_reader *reader);

/* The _n variants; see "Errors" at the top. */
TARNWICK_API char *tarnwick_parse_n(const char *text, size_t length, tarnwick_error *err);
TARNWICK_API char *tarnwick_serialize_n(const char *json, size_t length, tarnwick_error *err);
TARNWICK_API char *tarnwick_to_json_n(const char *text, size_t length, tarnwick_error *err);
TARNWICK_API char *tarnwick_from_json_n(const char *json, size_t length, tarnwick_error *err);
TARNWICK_API char *tarnwick_check_calls_n(const char *catalogue, size_t catalogue_length, const char *reply,
                                          size_t reply_length, tarnwick_error *err);
TARNWICK_API char *tarnwick_grammar_n(const char *catalogue, size_t length, const char *syntax, tarnwick_error *err);
TARNWICK_API char *tarnwick_catalogue_n(const char *definitions_json, size_t length, tarnwick_error *err);
TARNWICK_API char *tarnwick_read_answers_n(const char *text, size_t length, tarnwick_error *err);

/* The reader keeps the error that made it fail: returns 1 and fills err (when not NULL) after
 * tarnwick_reader_feed or tarnwick_reader_finish returned NULL, 0 while it has not failed. A
 * reader used after it failed or finished reports TARNWICK_READER_CLOSED for that call. */
TARNWICK_API int tarnwick_reader_error(const tarnwick_reader *reader, tarnwick_error *err);

/* A toolbox: tool definitions compiled once into one immutable object that offers them to an agent
 * and checks and answers its calls by the definitions' JSON Schemas (every validation keyword;
 * tarnwick_check_calls checks a notation catalogue by the notation's types only). Any threads may
 * share a toolbox; a call stream belongs to one thread at a time. Strings are released with
 * tarnwick_free_string; the toolbox with tarnwick_toolbox_free, after every stream made from it.
 *
 *     tarnwick_error err;
 *     tarnwick_toolbox *box = tarnwick_toolbox_new(defs, strlen(defs), &err);
 *     if (box == NULL) { fprintf(stderr, "%s\n", err.message); return 1; }
 *     char *prompt = tarnwick_toolbox_instructions(box);       // the system prompt's part
 *     char *calls = tarnwick_toolbox_calls(box, reply, strlen(reply), &err);
 *     // {"calls":[{"function":"get_weather","arguments":{"city":"Oslo"}},
 *     //           {"function":"get_weather","error":{"code":"NotInEnum","path":"unit",
 *     //            "message":"get_weather: argument unit: expected one of ..., found \"kelvin\""}}]}
 *     const char *value = "{\"temp\":21}";                         // what the tool returned
 *     char *answer = tarnwick_toolbox_answer(box, "get_weather", value, strlen(value), &err);
 *     char *refusal = tarnwick_toolbox_error_answer(box, "get_weather", "unit: expected one of ...");
 *     // send prompt, then answer and refusal back to the agent
 *     tarnwick_free_string(refusal);
 *     tarnwick_free_string(answer);
 *     tarnwick_free_string(calls);
 *     tarnwick_free_string(prompt);
 *     tarnwick_toolbox_free(box);
 */
typedef struct tarnwick_toolbox tarnwick_toolbox;

/* One definition or a JSON array of them, in the shapes tarnwick_catalogue reads. NULL with err
 * for invalid UTF-8, malformed JSON or a definition that cannot be offered. */
TARNWICK_API tarnwick_toolbox *tarnwick_toolbox_new(const char *definitions, size_t length, tarnwick_error *err);
TARNWICK_API void tarnwick_toolbox_free(tarnwick_toolbox *box);

/* The catalogue (notation: each Schema block once, then one Functions block); the instructions
 * (a system-prompt text teaching the notation, then the catalogue); the definitions as a JSON
 * array of {"name","description","parameters"}, each schema as given. NULL only for a NULL box or
 * an exhausted allocator. */
TARNWICK_API char *tarnwick_toolbox_catalogue(const tarnwick_toolbox *box);
TARNWICK_API char *tarnwick_toolbox_instructions(const tarnwick_toolbox *box);
TARNWICK_API char *tarnwick_toolbox_definitions(const tarnwick_toolbox *box);

/* The grammar of the toolbox's calls, syntax "gbnf" or "lark" as tarnwick_grammar; prose nonzero
 * lets free text come before the first call. */
TARNWICK_API char *tarnwick_toolbox_grammar(const tarnwick_toolbox *box, const char *syntax, int prose,
                                            tarnwick_error *err);

/* Every call of an agent's reply, each checked on its own, in reply order:
 *     {"calls":[{"function":"f","arguments":{...}},
 *               {"function":"g","error":{"code":"MissingArgument","path":"city","message":"..."}}]}
 * Arguments are typed JSON (integers exact); "code" names the kind of fault (UnknownFunction,
 * UnknownArgument, RepeatedArgument, MissingArgument, WrongType, NotInEnum, OutOfRange,
 * NotMultiple, WrongLength, PatternMismatch, NotUnique, NoAlternative, Unchecked, CutCall,
 * StrayLine), "path" the argument and the place inside it ("filter.state", "items[2]"; "" for the
 * call as a whole), "message" one line for the agent. NULL with err (TARNWICK_BAD_CALL) for a
 * reply that does not say what the agent meant: notation that does not read, a line that reads
 * like a call but is none, a JSON call in a reply without Call blocks; or for invalid UTF-8. */
TARNWICK_API char *tarnwick_toolbox_calls(const tarnwick_toolbox *box, const char *reply, size_t length,
                                          tarnwick_error *err);

/* The answer to a call of function: a Result block (and the Schema and Data blocks of its nested
 * rows, numbered from 1) written from the JSON value its tool returned, so that reading it back
 * gives that value; an empty line after it. NULL with err for an unknown function
 * (TARNWICK_BAD_CALL), a value that is not UTF-8 or JSON, or one no answer can carry. */
TARNWICK_API char *tarnwick_toolbox_answer(const tarnwick_toolbox *box, const char *function, const char *value_json,
                                           size_t length, tarnwick_error *err);

/* The answers to one reply's calls, in call order, as one text: results_json is a JSON array whose
 * items are {"function":F,"value":V}, V the JSON value F's tool returned, or {"error":TEXT} for a
 * call that was refused or whose tool failed. Nested rows are numbered across the answers, as the
 * answers of one reply are (tarnwick_toolbox_answer numbers each answer's from 1). A value no
 * answer can carry is answered with an ERROR Result saying why. NULL with err for results that
 * are not UTF-8 or not of that shape (TARNWICK_INVALID_JSON), or that name a function the toolbox
 * lacks (TARNWICK_BAD_CALL). */
TARNWICK_API char *tarnwick_toolbox_answers(const tarnwick_toolbox *box, const char *results_json, size_t length,
                                            tarnwick_error *err);

/* An ERROR Result saying message on one line, an empty line after it, for a call of function that
 * could not be made or whose tool failed (the block itself names no function, as no answer does).
 * NULL only for a NULL box or message, or an exhausted allocator. */
TARNWICK_API char *tarnwick_toolbox_error_answer(const tarnwick_toolbox *box, const char *function,
                                                 const char *message);

/* The calls of a reply that arrives in pieces, cut anywhere: each feed gives {"calls":[...]} (as
 * tarnwick_toolbox_calls) of the calls its piece completed; finish gives the rest. Joined, the
 * pieces' calls are what tarnwick_toolbox_calls gives for the whole reply. After an error every
 * later call fails with it; after finish, with TARNWICK_READER_CLOSED. The toolbox must outlive
 * the stream. */
typedef struct tarnwick_call_stream tarnwick_call_stream;
TARNWICK_API tarnwick_call_stream *tarnwick_toolbox_stream(const tarnwick_toolbox *box);
TARNWICK_API char *tarnwick_call_stream_feed(tarnwick_call_stream *stream, const char *bytes, size_t length,
                                             tarnwick_error *err);
TARNWICK_API char *tarnwick_call_stream_finish(tarnwick_call_stream *stream, tarnwick_error *err);
TARNWICK_API void tarnwick_call_stream_free(tarnwick_call_stream *stream);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_H */
