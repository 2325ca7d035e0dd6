#!/usr/bin/env bash
# The tarnwick command as a user runs it: exit status, standard output and the one line on
# standard error, for input from standard input and from files; and parse output byte for byte
# the same as the C interface's (through the parse_file example).
# Usage: cli_test.sh TARNWICK PARSE_FILE_EXAMPLE VERSION
set -uo pipefail
tarnwick=$1
parse_file=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

pass() { passed=$((passed + 1)); }
fail() {
  failures=$((failures + 1))
  printf 'FAILED %s\n' "$1"
  shift
  printf '%s\n' "$@"
}

# row NAME STATUS STDOUT STDERR STDIN ARG...: runs tarnwick ARG... with STDIN on standard input and
# compares all three results exactly.
row() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4 input=$5
  shift 5
  printf '%s' "$input" >"$work/in"
  "$tarnwick" "$@" <"$work/in" >"$work/out" 2>"$work/err"
  local status=$?
  # The x keeps trailing line breaks, which $(...) would strip.
  local out err
  out=$(cat "$work/out"; printf x)
  err=$(cat "$work/err"; printf x)
  out=${out%x}
  err=${err%x}
  if [ "$status" = "$want_status" ] && [ "$out" = "$want_out" ] && [ "$err" = "$want_err" ]; then
    pass
  else
    fail "$name: tarnwick $*" "  status $status, expected $want_status" \
      "  stdout: $(printf '%q' "$out")" "  expect: $(printf '%q' "$want_out")" \
      "  stderr: $(printf '%q' "$err")" "  expect: $(printf '%q' "$want_err")"
  fi
}

call=$'[CALL]\n[get_user]\nuser_id:1\n'
call_json='[{"Call":{"function_name":"get_user","arguments":[["user_id","1"]]}}]'
printf '%s' "$call" >"$work/call.twk"
printf '%s' "$call" >"$work/-x"
printf '[CALL]\ngetWeather\n' >"$work/bad.twk"
help_line="see 'tarnwick --help'"
printf '[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[]\n' >"$work/tools.twk"
printf '[SCHEMA:T]\n\n' >"$work/bad_tools.twk"
fenced=$'Sure.\n```\n[CALL]\n[get_user]\nuser_id:7\n```\nOne moment.\n'
printf '%s' "$fenced" >"$work/reply.md"

#   name                      status stdout  stderr  stdin  args
# Success, from standard input, "-" and files
row parse_stdin               0 "$call_json"$'\n' "" "$call" parse
row parse_dash                0 "$call_json"$'\n' "" "$call" parse -
row parse_file                0 "$call_json"$'\n' "" "" parse "$work/call.twk"
row file_after_double_dash    0 "$call_json"$'\n' "" "" parse -- "$work/-x"
row parse_empty               0 $'[]\n' "" "" parse
row parse_pretty              0 $'[\n  {\n    "Call": {\n      "function_name": "get_user",\n      "arguments": [\n        [\n          "user_id",\n          "1"\n        ]\n      ]\n    }\n  }\n]\n' "" "$call" parse --pretty
row pretty_before_command     0 $'{\n  "call": {\n    "arguments": {\n      "user_id": "1"\n    },\n    "function": "get_user"\n  }\n}\n' "" "$call" --pretty to-json
row to_json                   0 $'{"call":{"arguments":{"user_id":"1"},"function":"get_user"}}\n' "" "$call" to-json
row serialize                 0 "$call" "" '{"Call":{"function_name":"get_user","arguments":[["user_id","1"]]}}' serialize
row from_json                 0 "$call"$'\n' "" '{"call":{"function":"get_user","arguments":{"user_id":1}}}' from-json
row from_json_no_messages     0 "" "" '[1,2]' from-json
row check_ok                  0 "" "" "$call" check
row version                   0 "tarnwick $version"$'\n' "" "" --version
row version_wins_over_command 0 "tarnwick $version"$'\n' "" "" parse --version nowhere.twk
# Invalid input: status 1, the reader's text with its line, nothing on standard output
row check_stdin_malformed     1 "" $'tarnwick: <stdin>:2: Malformed line: Expected [FunctionName], found: getWeather\n' $'[CALL]\ngetWeather\n' check
row check_file_malformed      1 "" "tarnwick: $work/bad.twk:2: Malformed line: Expected [FunctionName], found: getWeather"$'\n' "" check "$work/bad.twk"
row to_json_early_end         1 "" $'tarnwick: <stdin>:3: Unexpected End of File\n' $'[RESULT]\n[]\n' to-json
row schema_mismatch           1 "" $'tarnwick: <stdin>:4: Schema mismatch: expected 2 fields, found 1\n' $'[SCHEMA:T]\na:int|b:int\n[DATA]\n1\n' parse
row invalid_utf8              1 "" $'tarnwick: <stdin>:2: Invalid UTF-8\n' $'[CALL]\n[f\xff]\n' parse
row invalid_utf8_json         1 "" $'tarnwick: <stdin>:1: Invalid UTF-8\n' $'{"call":"\xc0\xaf"}' from-json
row control_bytes_escaped     1 "" $'tarnwick: <stdin>:2: Malformed line: Expected [FunctionName], found: a\\x1b[31mb\\x0dc\n' $'[CALL]\na\x1b[31mb\rc\n' check
row from_json_broken          1 "" $'tarnwick: <stdin>: Invalid JSON (or nested deeper than 127 levels)\n' '{"call":' from-json
row serialize_wrong_shape     1 "" $'tarnwick: <stdin>: Not exactly one message in the value form\n' "$call_json" serialize
row serialize_refused         1 "" $'tarnwick: <stdin>: Cannot write message: a call argument key contains ":"\n' '{"Call":["f",[["a:b","c"]]]}' serialize
# Calls of a reply against a catalogue
row calls_fenced              0 $'1 call: get_user\n' "" "$fenced" check --catalogue "$work/tools.twk"
row calls_reply_file          0 $'1 call: get_user\n' "" "" check --catalogue "$work/tools.twk" "$work/reply.md"
row calls_none                0 $'0 calls\n' "" "Hello." check --catalogue "$work/tools.twk"
row calls_many_listed         0 $'9 calls: get_user, get_user, get_user, get_user, get_user, get_user, get_user, get_user, ...\n' "" "$(for i in 1 2 3 4 5 6 7 8 9; do printf '[CALL]\n[get_user]\nuser_id:%s\n' "$i"; done)" check --catalogue "$work/tools.twk"
row calls_bad_argument        1 "" $'tarnwick: <stdin>: get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits), found "x"\n' $'[CALL]\n[get_user]\nuser_id:x\n' check --catalogue "$work/tools.twk"
row calls_unreadable_reply    1 "" $'tarnwick: <stdin>: Malformed line: Expected [FunctionName], found: get_user\n' $'[CALL]\nget_user\n' check --catalogue "$work/tools.twk"
row calls_invalid_utf8        1 "" $'tarnwick: <stdin>:3: Invalid UTF-8\n' $'[CALL]\n[get_user]\nuser_id:\xff\n' check --catalogue "$work/tools.twk"
row calls_bad_catalogue       1 "" "tarnwick: $work/bad_tools.twk:2: Malformed line: Empty definition line for SCHEMA"$'\n' "$fenced" check --catalogue "$work/bad_tools.twk"
row calls_missing_catalogue   2 "" "tarnwick: cannot read $work/none.twk: No such file or directory"$'\n' "$fenced" check --catalogue "$work/none.twk"
row catalogue_without_file    2 "" "tarnwick: --catalogue needs a file; $help_line"$'\n' "" check --catalogue
row catalogue_on_parse        2 "" "tarnwick: --catalogue applies to check only; $help_line"$'\n' "" parse --catalogue "$work/tools.twk"
# Tools from JSON Schema definitions, and back
mcp_tool='{"name":"get_user","description":"Look up a user","inputSchema":{"type":"object","properties":{"user_id":{"type":"integer","description":"Id"},"verbose":{"type":"boolean"}},"required":["user_id"]}}'
row catalogue_from_definition 0 $'[FUNCTIONS]\n[get_user]\nDESC[Look up a user. user_id: Id; verbose bool]\nIN[user_id:int*|verbose:any]\nOUT[result:any]\n\n' "" "$mcp_tool" catalogue
row catalogue_from_list       0 $'[FUNCTIONS]\n[a]\nDESC[]\nIN[]\nOUT[result:any]\n\n[b]\nDESC[]\nIN[x:str]\nOUT[result:any]\n\n' "" \
  '[{"name":"a"},{"type":"function","function":{"name":"b","parameters":{"properties":{"x":{"type":"string"}}}}}]' catalogue
row catalogue_bad_name        1 "" $'tarnwick: <stdin>: Invalid tool definition: "get_user": the input name "a:b" holds ":" or "|"\n' \
  '{"name":"get_user","parameters":{"properties":{"a:b":{}}}}' catalogue
# Calls of a reply against JSON Schema tools: one JSON line per call, status 1 when any is refused
printf '%s' '[{"name":"get_weather","parameters":{"type":"object","properties":{"city":{"type":"string"},"unit":{"enum":["C","F"]}},"required":["city"]}}]' >"$work/tools.json"
row tools_calls               1 $'{"function":"get_weather","arguments":{"city":"Oslo"}}\n{"function":"get_weather","error":{"code":"NotInEnum","path":"unit","message":"get_weather: argument unit: expected one of C, F, found \\"K\\""}}\n' "" \
  $'[CALL]\n[get_weather]\ncity:Oslo\n\n[CALL]\n[get_weather]\ncity:Rome\nunit:K\n' check --tools "$work/tools.json"
row tools_calls_good          0 $'{"function":"get_weather","arguments":{"city":"Oslo","unit":"C"}}\n' "" $'[CALL]\n[get_weather]\ncity:Oslo\nunit:C\n' check --tools "$work/tools.json"
row tools_calls_none          0 "" "" "Hello." check --tools "$work/tools.json"
row tools_reply_refused       1 "" $'tarnwick: <stdin>: expected a call as [CALL] on a line of its own, then [FUNCTION] on the next, then one name:value line per argument, found "[call]"\n' $'[call]\n[get_weather]\n' check --tools "$work/tools.json"
row tools_bad_definitions     1 "" $'tarnwick: '"$work"$'/tools.twk: Invalid JSON (or nested deeper than 127 levels)\n' "" check --tools "$work/tools.twk"
row tools_grammar             0 "$("$tarnwick" grammar --json-schema --prose "$work/tools.json")"$'\n' "" "" grammar --prose --tools "$work/tools.json"
row tools_with_catalogue      2 "" "tarnwick: --tools takes the place of --catalogue and --json-schema; $help_line"$'\n' "" check --tools "$work/tools.json" --catalogue "$work/tools.twk"
row tools_on_parse            2 "" "tarnwick: --tools applies to check and grammar only; $help_line"$'\n' "" parse --tools "$work/tools.json"
row catalogue_not_json        1 "" $'tarnwick: <stdin>: Invalid JSON (or nested deeper than 127 levels)\n' '{"name":' catalogue
row catalogue_to_json_schema  0 $'[{"name":"get_user","description":"Look up a user","parameters":{"type":"object","properties":{"user_id":{"type":"integer"}},"required":["user_id"]}}]\n' "" \
  $'[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[]\n' catalogue --json-schema
row json_schema_not_catalogue 2 "" "tarnwick: --json-schema applies to catalogue and grammar only; $help_line"$'\n' "" parse --json-schema
row grammar_unknown_syntax    2 "" "tarnwick: --syntax needs gbnf or lark; $help_line"$'\n' "" grammar --syntax ebnf
row prose_not_grammar         2 "" "tarnwick: --syntax and --prose apply to grammar only; $help_line"$'\n' "" parse --prose
row grammar_no_tool           1 "" "tarnwick: <stdin>: Invalid tool definition: the catalogue offers no tool to call"$'\n' $'[SCHEMA:T]\nID:int\n' grammar

# Usage errors and unreadable files: status 2
row no_command                2 "" "tarnwick: missing command; $help_line"$'\n' ""
row unknown_command           2 "" "tarnwick: unknown command 'to_json'; $help_line"$'\n' "" to_json
row unknown_option            2 "" "tarnwick: unknown option '--prety'; $help_line"$'\n' "" parse --prety
row extra_argument            2 "" "tarnwick: unexpected argument 'b.twk'; $help_line"$'\n' "" parse a.twk b.twk
row pretty_on_notation_output 2 "" "tarnwick: --pretty applies to parse, to-json and catalogue --json-schema only; $help_line"$'\n' "" from-json --pretty
row missing_file              2 "" "tarnwick: cannot read $work/missing.twk: No such file or directory"$'\n' "" parse "$work/missing.twk"
row directory                 2 "" "tarnwick: cannot read $work: Is a directory"$'\n' "" check "$work"

# --help: usage on standard output, status 0, whatever else is on the line.
for args in "--help" "-h" "parse --help" "nonsense --help"; do
  # shellcheck disable=SC2086 # the words are meant to split
  if "$tarnwick" $args >"$work/out" 2>"$work/err" && head -n 1 "$work/out" | grep -q '^Usage: tarnwick COMMAND' &&
    [ ! -s "$work/err" ]; then
    pass
  else
    fail "help: tarnwick $args"
  fi
done

# A full disk is an output error (status 2), not a silent success.
if [ -w /dev/full ]; then
  "$tarnwick" parse "$work/call.twk" >/dev/full 2>"$work/err"
  status=$?
  if [ "$status" = 2 ] && grep -qx 'tarnwick: cannot write output: No space left on device' "$work/err"; then
    pass
  else
    fail "output_error: status $status, stderr: $(cat "$work/err")"
  fi
fi

# A fault found after output has begun: status 1 and the error with its line, and the output
# written so far is the start of what the text before the fault gives; check writes nothing.
{ printf '[DATA]\n'; seq 1 100000; } >"$work/good.twk"
{ cat "$work/good.twk"; printf '[CALL]\nnope\n'; } >"$work/late.twk"
late_error="tarnwick: $work/late.twk:100003: Malformed line: Expected [FunctionName], found: nope"
for command in parse check; do
  "$tarnwick" "$command" "$work/late.twk" >"$work/out" 2>"$work/err"
  status=$?
  if [ "$command" = parse ]; then
    "$tarnwick" parse "$work/good.twk" >"$work/good.json"
    head -c "$(stat -c %s "$work/out")" "$work/good.json" >"$work/good_prefix.json"
    if [ -s "$work/out" ] && cmp -s "$work/out" "$work/good_prefix.json"; then output_ok=1; else output_ok=0; fi
  else
    if [ -s "$work/out" ]; then output_ok=0; else output_ok=1; fi
  fi
  if [ "$status" = 1 ] && [ "$(cat "$work/err")" = "$late_error" ] && [ "$output_ok" = 1 ]; then
    pass
  else
    fail "late_fault: tarnwick $command: status $status, output ok $output_ok, stderr: $(cat "$work/err")"
  fi
done

# The command and the C interface give the same bytes for the bundled example.
example=$(dirname "$0")/../examples/conversation.twk
if cmp -s <("$tarnwick" parse "$example") <("$parse_file" "$example"); then
  pass
else
  fail "parse output differs from tarnwick_parse for $example"
fi

echo "cli_test: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
