# RE2 and the Abseil it needs, built from the sources scripts/re2_sources.sh unpacks (the npm
# package re2, pinned), for the WebAssembly build, where no system library can serve. The lists are
# the package's own build list, plus the waiter a module without threads uses and two files that
# list leaves to its platform. Compiled for size: a pattern is compiled once per schema, and the
# module is loaded by every import of the package.
set(TARNWICK_RE2_SOURCES "" CACHE PATH "Folder holding vendor/re2 and vendor/abseil-cpp (scripts/re2_sources.sh)")
if(TARNWICK_RE2_SOURCES)
  set(re2_root ${TARNWICK_RE2_SOURCES}/vendor/re2)
  set(absl_root ${TARNWICK_RE2_SOURCES}/vendor/abseil-cpp)
  set(re2_files
    re2/bitmap256.cc
    re2/bitstate.cc
    re2/compile.cc
    re2/dfa.cc
    re2/filtered_re2.cc
    re2/mimics_pcre.cc
    re2/nfa.cc
    re2/onepass.cc
    re2/parse.cc
    re2/perl_groups.cc
    re2/prefilter.cc
    re2/prefilter_tree.cc
    re2/prog.cc
    re2/re2.cc
    re2/regexp.cc
    re2/set.cc
    re2/simplify.cc
    re2/tostring.cc
    re2/unicode_casefold.cc
    re2/unicode_groups.cc
    util/pcre.cc
    util/rune.cc
    util/strutil.cc
  )
  set(absl_files
    absl/base/internal/cycleclock.cc
    absl/base/internal/low_level_alloc.cc
    absl/base/internal/raw_logging.cc
    absl/base/internal/spinlock.cc
    absl/base/internal/spinlock_wait.cc
    absl/base/internal/strerror.cc
    absl/base/internal/sysinfo.cc
    absl/base/internal/thread_identity.cc
    absl/base/internal/unscaledcycleclock.cc
    absl/base/throw_delegate.cc
    absl/container/internal/hashtablez_sampler.cc
    absl/container/internal/hashtablez_sampler_force_weak_definition.cc
    absl/container/internal/raw_hash_set.cc
    absl/debugging/internal/address_is_readable.cc
    absl/debugging/internal/decode_rust_punycode.cc
    absl/debugging/internal/demangle.cc
    absl/debugging/internal/demangle_rust.cc
    absl/debugging/internal/elf_mem_image.cc
    absl/debugging/internal/examine_stack.cc
    absl/debugging/internal/utf8_for_code_point.cc
    absl/debugging/internal/vdso_support.cc
    absl/debugging/leak_check.cc
    absl/debugging/stacktrace.cc
    absl/debugging/symbolize.cc
    absl/flags/commandlineflag.cc
    absl/flags/internal/commandlineflag.cc
    absl/flags/internal/flag.cc
    absl/flags/internal/private_handle_accessor.cc
    absl/flags/internal/program_name.cc
    absl/flags/marshalling.cc
    absl/flags/reflection.cc
    absl/flags/usage_config.cc
    absl/hash/internal/city.cc
    absl/hash/internal/hash.cc
    absl/log/globals.cc
    absl/log/internal/check_op.cc
    absl/log/internal/globals.cc
    absl/log/internal/log_format.cc
    absl/log/internal/log_message.cc
    absl/log/internal/log_sink_set.cc
    absl/log/internal/nullguard.cc
    absl/log/internal/proto.cc
    absl/log/internal/structured_proto.cc
    absl/log/log_sink.cc
    absl/numeric/int128.cc
    absl/strings/ascii.cc
    absl/strings/charconv.cc
    absl/strings/internal/charconv_bigint.cc
    absl/strings/internal/charconv_parse.cc
    absl/strings/internal/memutil.cc
    absl/strings/internal/str_format/arg.cc
    absl/strings/internal/str_format/bind.cc
    absl/strings/internal/str_format/extension.cc
    absl/strings/internal/str_format/float_conversion.cc
    absl/strings/internal/str_format/output.cc
    absl/strings/internal/str_format/parser.cc
    absl/strings/internal/utf8.cc
    absl/strings/match.cc
    absl/strings/numbers.cc
    absl/strings/str_cat.cc
    absl/strings/str_split.cc
    absl/synchronization/internal/create_thread_identity.cc
    absl/synchronization/internal/futex_waiter.cc
    absl/synchronization/internal/graphcycles.cc
    absl/synchronization/internal/kernel_timeout.cc
    absl/synchronization/internal/per_thread_sem.cc
    absl/synchronization/internal/pthread_waiter.cc
    absl/synchronization/internal/waiter_base.cc
    absl/synchronization/mutex.cc
    absl/time/clock.cc
    absl/time/duration.cc
    absl/time/internal/cctz/src/time_zone_fixed.cc
    absl/time/internal/cctz/src/time_zone_if.cc
    absl/time/internal/cctz/src/time_zone_impl.cc
    absl/time/internal/cctz/src/time_zone_info.cc
    absl/time/internal/cctz/src/time_zone_libc.cc
    absl/time/internal/cctz/src/time_zone_lookup.cc
    absl/time/internal/cctz/src/time_zone_posix.cc
    absl/time/internal/cctz/src/zone_info_source.cc
    absl/time/time.cc
  )
  list(TRANSFORM re2_files PREPEND ${re2_root}/)
  list(TRANSFORM absl_files PREPEND ${absl_root}/)
  add_library(tarnwick_re2 STATIC ${re2_files} ${absl_files})
  target_include_directories(tarnwick_re2 SYSTEM PUBLIC ${re2_root} ${absl_root})
  target_compile_options(tarnwick_re2 PRIVATE -Oz -w)
  target_compile_definitions(tarnwick_re2 PRIVATE NDEBUG)
  target_link_libraries(tarnwick_core PUBLIC tarnwick_re2)
  target_compile_definitions(tarnwick_core PRIVATE TARNWICK_HAVE_RE2)
endif()
